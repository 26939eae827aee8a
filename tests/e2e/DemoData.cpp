/*
 * Builds a demo working directory in a temporary folder. The data tree is recreated with real
 * directories, and each data file becomes either a symlink to the original or a file holding
 * replaced content. Top-level .track files are linked too, skipping anything listed in leftOut.
 */
#include "DemoData.h"

#include "Files.h"

#include <algorithm>

namespace fs = std::filesystem;

DemoData::DemoData(const std::vector<std::string>& leftOut,
                   const std::map<std::string, std::string>& replaced) {
    const fs::path source = DEMO_WORKING_DIRECTORY;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source / "data")) {
        // Entries look like "data/…" relative to the source root, so leftOut and replaced keys
        // must use this form.
        const std::string relative = fs::relative(entry.path(), source).string();
        if (entry.is_directory()) {
            // The recursive iterator visits a directory before its contents, so each parent exists
            // before files land in it.
            fs::create_directories(root / relative);
        } else if (const auto own = replaced.find(relative); own != replaced.end()) {
            TestSupport::writeBytes(root / relative, own->second);
        } else if (std::find(leftOut.begin(), leftOut.end(), relative) == leftOut.end()) {
            fs::create_symlink(entry.path(), root / relative);
        }
    }
    // Only the top level is scanned here, and tracks match leftOut by bare filename.
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".track" &&
            std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end()) {
            fs::create_symlink(entry.path(), root / entry.path().filename());
        }
    }
}
