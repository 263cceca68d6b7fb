// A folder worker played by the test: each start hands the model one end of a socket pair and
// keeps the other, where the test reads the requests and writes whatever answers it likes, or
// none, or ends the worker. No process: what the model does with its worker's words is tested
// apart from the worker's own calls.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <string>
#include <vector>

#include "framework/chooser/folder_lister.h"

class CScriptedFolderWorker {
public:
    CScriptedFolderWorker() = default;
    ~CScriptedFolderWorker() { End(); }
    CScriptedFolderWorker(const CScriptedFolderWorker&) = delete;
    CScriptedFolderWorker& operator=(const CScriptedFolderWorker&) = delete;

    FolderWorkerStarter Starter() {
        return [this](FolderWorkerEnd& end) { return Start(end); };
    }

    int m_nRefuse = 0;      // the error of a start that fails; 0: starts
    int m_nSendBuffer = 0;  // the model's send buffer at the next start; 0: as it comes
    int Starts() const { return m_nStarts; }
    bool IsRunning() const { return m_nOurs >= 0; }

    // The requests the worker of the moment has had, waiting up to nMs for at least nCount.
    const std::vector<FolderRequest>& Requests(std::size_t nCount = 0, int nMs = 10000) {
        static_cast<void>(QTest::qWaitFor(
            [&] {
                Read();
                return m_requests.size() >= nCount;
            },
            nMs));
        Read();
        return m_requests;
    }
    // The last request for strPath of that call, or one with no id when none has come.
    FolderRequest Last(FolderCall call, const std::string& strPath) {
        Read();
        for (auto at = m_requests.rbegin(); at != m_requests.rend(); ++at) {
            if (at->call == call && at->strPath == strPath) {
                return *at;
            }
        }
        return {};
    }
    void Answer(const FolderAnswer& answer) {
        const std::string frame = EncodeAnswer(answer);
        ASSERT_EQ(::write(m_nOurs, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // The whole listing of strPath as the answer to request nId.
    void List(std::uint64_t nId, const std::string& strPath, std::vector<std::string> names,
              bool bLast = true) {
        FolderAnswer answer = MakeAnswer(nId, FolderCall::List, strPath, std::move(names));
        answer.bLast = bLast;
        Answer(answer);
    }
    // The worker ends: the model sees its end of file.
    void End() {
        if (m_nOurs >= 0) {
            ::close(m_nOurs);
            m_nOurs = -1;
        }
        m_in.clear();
        m_requests.clear();
    }

private:
    bool Start(FolderWorkerEnd& end) {
        if (m_nRefuse != 0) {
            end.nError = m_nRefuse;
            return false;
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            end.nError = errno;
            return false;
        }
        if (m_nSendBuffer > 0) {
            ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &m_nSendBuffer, sizeof m_nSendBuffer);
            ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &m_nSendBuffer, sizeof m_nSendBuffer);
            m_nSendBuffer = 0;
        }
        End();
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        m_nOurs = fds[1];
        ++m_nStarts;
        end.nSocket = fds[0];
        return true;
    }
    void Read() {
        char buffer[65536];
        ssize_t nRead = 0;
        while (m_nOurs >= 0 && (nRead = ::read(m_nOurs, buffer, sizeof buffer)) > 0) {
            m_in.append(buffer, static_cast<std::size_t>(nRead));
        }
        EXPECT_TRUE(DecodeRequests(m_in, m_requests)) << "a garbled request";
    }

    int m_nOurs = -1;
    int m_nStarts = 0;
    std::string m_in;
    std::vector<FolderRequest> m_requests;
};
