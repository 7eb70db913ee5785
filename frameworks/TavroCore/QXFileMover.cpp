/*
 * Claims a name by attempting the rename itself, so no gap opens between checking that a name is
 * free and taking it. Numbered candidates are tried until one succeeds or an error other than a
 * taken name ends the search; errno values carry that distinction between the functions.
 */
#include <TavroCore/QXFileMover.h>

#include <TavroCore/QXPathUtilities.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A rename that fails with EEXIST instead of replacing.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only a kernel or filesystem lacking the flag reaches the fallback; EEXIST must return to the
    // caller, which then tries the next number.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Without no-replace renames: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

QXFileMover::Move QXFileMover::moveToFreeName(const std::string& from, const std::string& folder,
                                              const std::string& name,
                                              const std::optional<std::string>& replaceablePath,
                                              const std::function<void(const std::string&)>& willMove) {
    Move move;
    for (int number = 1; number < 10000; ++number) {
        std::string candidate = folder + "/" + QXPathUtilities::numberedFileName(name, number);
        if (willMove)
            willMove(candidate);
        // Compared as text, so the replaceable path must be spelled exactly as folder, slash and
        // name; an absent one matches no candidate.
        int error = candidate == replaceablePath
                        ? (::rename(from.c_str(), candidate.c_str()) == 0 ? 0 : errno)
                        : renameWithoutReplacing(from, candidate);
        if (error == 0) {
            move.path = candidate;
            syncFolder(folder);
            return move;
        }
        if (error != EEXIST) {
            move.error = error;
            return move;
        }
    }
    // Reached once numbers 1 to 9999 are all taken; `from` keeps its name.
    move.error = EEXIST;
    return move;
}

void QXFileMover::syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
