// A small FAT file system of its own for a test, served through FUSE by fusefat from an image
// in a temp folder, in the process's own mount namespace.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/loop_volume.h"
#include "tests/support/fuse_server.h"

// Whether a program of that name can be started from PATH.
inline bool OnPath(const std::string& strProgram) {
    const char* szPath = std::getenv("PATH");
    std::istringstream in(szPath ? szPath : "");
    for (std::string strFolder; std::getline(in, strFolder, ':');) {
        const std::string strCandidate = strFolder + "/" + strProgram;
        if (!strFolder.empty() && ::access(strCandidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

class CFuseFatVolume {
public:
    CFuseFatVolume(const std::string& strFolder, uint64_t qwBytes)
        : m_strImage(strFolder + "/fusefat.img"), m_strRoot(strFolder + "/fusefat") {
        if (!std::filesystem::exists("/dev/fuse")) {
            m_strWhyNot = "needs /dev/fuse to mount through FUSE";
            return;
        }
        if (!OnPath("fusefat")) {
            m_strWhyNot = "needs fusefat (the Debian package fusefat) to serve a FAT image";
            return;
        }
        m_strWhyNot = WhyNoMountNamespace();
        if (!m_strWhyNot.empty()) {
            return;
        }
        { std::ofstream image(m_strImage); }
        std::filesystem::create_directory(m_strRoot);
        if (::truncate(m_strImage.c_str(), static_cast<off_t>(qwBytes)) != 0 ||
            RunQuietly({"mkfs.vfat", m_strImage}) != 0) {
            m_strWhyNot = "needs mkfs.vfat to make a FAT image";
            return;
        }
        m_strWhyNot = Serve();
    }

    const std::string& WhyNot() const { return m_strWhyNot; }
    std::string PathOf(const std::string& strName) const { return m_strRoot + "/" + strName; }

    // As the mount table has it: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ... - TYPE ...
    std::string MountType() const {
        std::ifstream in("/proc/self/mountinfo");
        std::string strType;
        for (std::string strLine; std::getline(in, strLine);) {
            std::istringstream fields(strLine);
            std::string strWord, strMountPoint;
            for (int n = 0; n < 5; ++n) {
                fields >> strMountPoint;
            }
            while (fields >> strWord && strWord != "-") {
            }
            if (strMountPoint == m_strRoot && fields >> strWord) {
                strType = strWord;
            }
        }
        return strType;
    }

private:
    std::string Serve() {
        // It tells what it found in the image on its output.
        switch (m_server.Start({"fusefat", "-f", "-o", "rw+", m_strImage, m_strRoot}, m_strRoot,
                               true)) {
            case FuseMount::Mounted:
                return {};
            case FuseMount::NoProcess:
                return "needs a process for fusefat";
            case FuseMount::ServerLeft:
                return "needs FUSE: fusefat -o rw+ could not mount a FAT image";
            case FuseMount::TimedOut:
                break;
        }
        return "needs FUSE: fusefat -o rw+ did not mount a FAT image within 10 s";
    }

    std::string m_strImage;
    std::string m_strRoot;
    std::string m_strWhyNot;
    CFuseServer m_server;
};
