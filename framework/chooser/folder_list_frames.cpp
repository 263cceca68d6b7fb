#include "framework/chooser/folder_list_frames.h"

#include <cstring>

namespace {

constexpr std::uint32_t MAX_FRAME_BYTES = 16 * 1024 * 1024;
constexpr std::uint8_t LAST = 1;
constexpr std::uint8_t FAILED = 2;
constexpr std::uint8_t CHANGED = 4;

template <typename T>
void Put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const std::string& strText) {
    Put(out, static_cast<std::uint32_t>(strText.size()));
    out += strText;
}

template <typename T>
bool Take(const std::string& in, std::size_t& nAt, std::size_t nEnd, T& value) {
    if (nEnd - nAt < sizeof value) {
        return false;
    }
    std::memcpy(&value, in.data() + nAt, sizeof value);
    nAt += sizeof value;
    return true;
}

bool TakeText(const std::string& in, std::size_t& nAt, std::size_t nEnd, std::string& strText) {
    std::uint32_t nSize = 0;
    if (!Take(in, nAt, nEnd, nSize) || nEnd - nAt < nSize) {
        return false;
    }
    strText = in.substr(nAt, nSize);
    nAt += nSize;
    return true;
}

bool TakeCall(const std::string& in, std::size_t& nAt, std::size_t nEnd, FolderCall& call) {
    std::uint8_t nCall = 0;
    if (!Take(in, nAt, nEnd, nCall) || nCall < static_cast<std::uint8_t>(FolderCall::List) ||
        nCall > static_cast<std::uint8_t>(FolderCall::Rename)) {
        return false;
    }
    call = static_cast<FolderCall>(nCall);
    return true;
}

std::string Framed(const std::string& body) {
    std::string frame;
    Put(frame, static_cast<std::uint32_t>(body.size()));
    return frame + body;
}

// Calls each whole frame's body [nAt, nEnd) and drops the frames taken; false on nonsense.
template <typename Each>
bool TakeFrames(std::string& buffer, Each each) {
    std::size_t nAt = 0;
    bool bSound = true;
    while (bSound && buffer.size() - nAt >= sizeof(std::uint32_t)) {
        std::uint32_t nSize = 0;
        std::memcpy(&nSize, buffer.data() + nAt, sizeof nSize);
        if (nSize > MAX_FRAME_BYTES) {
            bSound = false;
            break;
        }
        if (buffer.size() - nAt - sizeof nSize < nSize) {
            break;
        }
        const std::size_t nBody = nAt + sizeof nSize;
        bSound = each(nBody, nBody + nSize);
        nAt = nBody + nSize;
    }
    buffer.erase(0, nAt);
    return bSound;
}

}  // namespace

std::string EncodeRequest(const FolderRequest& request) {
    std::string body;
    Put(body, request.nId);
    Put(body, static_cast<std::uint8_t>(request.call));
    PutText(body, request.strPath);
    body += request.strName;
    return Framed(body);
}

std::string EncodeAnswer(const FolderAnswer& answer) {
    std::string body;
    Put(body, answer.nId);
    Put(body, static_cast<std::uint8_t>(answer.call));
    Put(body, static_cast<std::uint8_t>((answer.bLast ? LAST : 0) | (answer.bFailed ? FAILED : 0) |
                                        (answer.bChanged ? CHANGED : 0)));
    PutText(body, answer.strPath);
    PutText(body, answer.strRefusal);
    for (std::size_t n = 0; n < answer.names.size(); ++n) {
        body += static_cast<char>(n < answer.inside.size() ? answer.inside[n] : FOLDERS_UNKNOWN);
        body += answer.names[n];
        body += '\0';
    }
    return Framed(body);
}

bool DecodeRequests(std::string& buffer, std::vector<FolderRequest>& requests) {
    return TakeFrames(buffer, [&](std::size_t nAt, std::size_t nEnd) {
        FolderRequest request;
        if (!Take(buffer, nAt, nEnd, request.nId) || !TakeCall(buffer, nAt, nEnd, request.call) ||
            !TakeText(buffer, nAt, nEnd, request.strPath)) {
            return false;
        }
        request.strName = buffer.substr(nAt, nEnd - nAt);
        requests.push_back(std::move(request));
        return true;
    });
}

bool DecodeAnswers(std::string& buffer, std::vector<FolderAnswer>& answers) {
    return TakeFrames(buffer, [&](std::size_t nAt, std::size_t nEnd) {
        FolderAnswer answer;
        std::uint8_t nFlags = 0;
        if (!Take(buffer, nAt, nEnd, answer.nId) || !TakeCall(buffer, nAt, nEnd, answer.call) ||
            !Take(buffer, nAt, nEnd, nFlags) || !TakeText(buffer, nAt, nEnd, answer.strPath) ||
            !TakeText(buffer, nAt, nEnd, answer.strRefusal)) {
            return false;
        }
        answer.bLast = (nFlags & LAST) != 0;
        answer.bFailed = (nFlags & FAILED) != 0;
        answer.bChanged = (nFlags & CHANGED) != 0;
        while (nAt < nEnd) {
            const auto nInside = static_cast<std::uint8_t>(buffer[nAt]);
            const std::size_t nZero = buffer.find('\0', nAt + 1);
            if (nZero == std::string::npos || nZero >= nEnd) {
                return false;
            }
            answer.inside.push_back(nInside);
            answer.names.push_back(buffer.substr(nAt + 1, nZero - nAt - 1));
            nAt = nZero + 1;
        }
        answers.push_back(std::move(answer));
        return true;
    });
}
