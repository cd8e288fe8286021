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

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
            if (DIR* files = opendir(path.c_str())) {
                while (const dirent* entry = readdir(files))
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                        std::remove((path + "/" + entry->d_name).c_str());
                closedir(files);
            }
            rmdir(path.c_str());
        }
    };
    static const Folder folder;
    return folder.path + "/" + name;
}

} // namespace test
} // namespace vevido
