// Item lists as the folder chooser hands them out, their conversion to a path and the allocator
// that releases them.
#pragma once

#include <cstdint>
#include <string>

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;

inline constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}

// An opaque record: only this unit looks inside.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// A new list for a file-system folder, or for an item that has no file-system path (such as
// a place that is not a folder). Each one is released through the allocator, exactly once.
LPITEMIDLIST ILCreateFromPath(const std::string& strPath);
LPITEMIDLIST ILCreateWithoutPath(const std::string& strDisplayName);

// The name that the chooser shows for the item: a folder's last component, "/" for the root.
std::string ILDisplayName(LPCITEMIDLIST pidl);

// True, with the item's full path in strPath, when the item has one; false, with strPath
// emptied, otherwise. The path is as long as it is: no buffer cuts it short.
bool SHGetPathFromIDListA(LPCITEMIDLIST pidl, std::string& strPath);

// The allocator of item lists. Release gives back what SHGetMalloc handed out.
class IMalloc {
public:
    virtual void Free(LPITEMIDLIST pidl) = 0;
    virtual unsigned long Release() = 0;

protected:
    ~IMalloc() = default;
};

HRESULT SHGetMalloc(IMalloc** ppMalloc);

// Releases a list that the framework made for its own use, straight through the allocator that
// it owns; null is nothing to release.
void ILFree(LPITEMIDLIST pidl);

// How many lists have been created and not yet released, and how many allocator references are
// held: tests show with them that everything handed out comes back.
long ItemIdListsAlive();
long AllocatorReferences();
