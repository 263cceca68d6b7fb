#include "framework/item_id_list.h"

#include <atomic>
#include <optional>

struct ITEMIDLIST {
    std::optional<std::string> path;
    std::string strDisplayName;
};

namespace {

std::atomic<long> g_nAlive{0};

LPITEMIDLIST Create(std::optional<std::string> path, std::string strDisplayName) {
    auto* pidl = new ITEMIDLIST{std::move(path), std::move(strDisplayName)};
    ++g_nAlive;
    return pidl;
}

class CShellAllocator final : public IMalloc {
public:
    void Free(LPITEMIDLIST pidl) override {
        if (pidl != nullptr) {
            --g_nAlive;
            delete pidl;
        }
    }
    unsigned long Release() override { return static_cast<unsigned long>(--m_nReferences); }
    void AddRef() { ++m_nReferences; }
    long References() const { return m_nReferences; }

private:
    std::atomic<long> m_nReferences{0};
};

CShellAllocator& Allocator() {
    static CShellAllocator allocator;
    return allocator;
}

}  // namespace

LPITEMIDLIST ILCreateFromPath(const std::string& strPath) {
    const std::size_t nSlash = strPath.find_last_of('/');
    std::string strName = strPath;
    if (nSlash != std::string::npos && nSlash + 1 < strPath.size()) {
        strName = strPath.substr(nSlash + 1);
    }
    return Create(strPath, strName);
}

LPITEMIDLIST ILCreateWithoutPath(const std::string& strDisplayName) {
    return Create(std::nullopt, strDisplayName);
}

std::string ILDisplayName(LPCITEMIDLIST pidl) {
    return pidl != nullptr ? pidl->strDisplayName : std::string();
}

bool SHGetPathFromIDListA(LPCITEMIDLIST pidl, std::string& strPath) {
    if (pidl == nullptr || !pidl->path) {
        strPath.clear();
        return false;
    }
    strPath = *pidl->path;
    return true;
}

HRESULT SHGetMalloc(IMalloc** ppMalloc) {
    Allocator().AddRef();
    *ppMalloc = &Allocator();
    return S_OK;
}

void ILFree(LPITEMIDLIST pidl) {
    Allocator().Free(pidl);
}

long ItemIdListsAlive() {
    return g_nAlive;
}

long AllocatorReferences() {
    return Allocator().References();
}
