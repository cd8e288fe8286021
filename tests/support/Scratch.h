// Paths for the files a test writes: in a folder of this process's own
// inside the program's scratch folder (VYR_TEST_TMP_DIR, which each test
// program defines), made at first use and removed with its files when the
// program ends. Two runs of one program at once (ctest beside a run of its
// own) never write or remove each other's files.
//
//   const std::string path = vevido::test::scratchPath("out.mxf");
//
// Header only.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vevido {
namespace test {

inline std::string scratchPath(const std::string& name)
{
    struct Folder {
        const pid_t owner = getpid();
        const std::string path = std::string(VYR_TEST_TMP_DIR) + "/run" + std::to_string(owner);
        Folder() { mkdir(path.c_str(), 0700); }
        ~Folder()
        {
            // A forked child that exits leaves its parent's files alone.
            if (getpid() != owner) return;
            // Folders a test made inside it go too, deepest first; what
            // cannot be removed stays, and the walk goes on.
            const auto removeOne = [](const char* at, const struct stat*, int, FTW*) {
                std::remove(at);
                return 0;
            };
            nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
        }
    };
    static const Folder folder;
    return folder.path + "/" + name;
}

} // namespace test
} // namespace vevido
