// Files written whole or not at all: the data goes to a temporary file in the target's own
// folder, is flushed to the disk, and only then takes the target's name in one rename. A reader
// sees the old file or the new one, never a part; a failure leaves the folder as it was.
//
// What is not a plain file is never replaced: a device, a FIFO or an open descriptor
// (/dev/stdout, /dev/fd/N) is written in place, and a symbolic link is followed, so that the
// file it points to is replaced and the link stays. A file without the right to write it
// (mode 0444, say) is refused, even for root, whom rename would let through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// False on failure, with *reason (when given) the system's reason in French words.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string* reason = nullptr);

// A standard descriptor (0, 1, 2) that whoever started the program left closed is given
// /dev/null, opened the other way round, before anything else opens a file: the first file the
// program opens would take its number, and "-" or /dev/stdout would then write into it (an
// eventfd answered "Invalid argument"). A write to a closed standard output fails at once, as
// a descriptor not open for writing. Called first thing in main().
void HoldStandardDescriptors();

// Whether WriteWholeFile may write `path` now: the folder is there and writable, the name is
// no folder, fits the file system and is not read-only. Asked before long work, so that a wrong
// name is told at once; opens and creates nothing (a FIFO's reader would take an open and close
// for the end of its data).
bool CanWriteWholeFile(const std::string& path, std::string* reason = nullptr);

// Whether writing `path` would write over the file `existing` is (links followed; the same
// device and inode): a conversion's input is never one of its outputs.
bool WritesOver(const std::string& path, const std::string& existing);

// Several files written whole together, all or none (a conversion's parts): each goes to a
// hidden temporary file beside its name as it is added, and only once every one is there do
// they take their names. A failure, or the set dropped without a commit, leaves the folders as
// they were. A name added as Replace::Never is never given over anything that has it: one that
// is there is refused at once, one that comes before the commit fails the commit.
class WholeFiles {
public:
    enum class Replace { Never, AsWholeFileDoes };
    WholeFiles();
    ~WholeFiles();  // what was not committed is removed
    WholeFiles(const WholeFiles&) = delete;
    WholeFiles& operator=(const WholeFiles&) = delete;

    // False with *reason (and nothing of this file left) when it cannot be written. A device,
    // FIFO or descriptor (Replace::AsWholeFileDoes only) is written at the commit, in place.
    bool Add(const std::string& path, std::string_view data, Replace replace, std::string* reason = nullptr);
    // Gives every file its name. False with *reason, and *failed the name that failed: then no
    // new name is left, nor a temporary file; a file written in place cannot be taken back and
    // is written last.
    bool Commit(std::string* reason = nullptr, std::string* failed = nullptr);

private:
    struct Staged;
    void Discard();
    bool IsStaged(const std::string& path) const;
    std::vector<Staged> staged_;
};

// An output written as a stream (a recording, a log) under the same rules: what its name stands
// for, checked as CanWriteWholeFile checks it. A FIFO is opened at once, without waiting (no
// reader: refused, "aucun programme ne lit ce tube"), and so is a descriptor (duplicated) or a
// device: nothing is created by the check but those descriptors, held in Fd.
struct OutputTarget {
    enum class Kind { NewFile, File, InPlace, Descriptor };
    Kind Is = Kind::NewFile;
    std::string Path;   // the file to create or empty, or the node to write
    std::string Key;    // for a new file: its folder's real path and its name
    dev_t Device = 0;   // of what is there (a new file: none)
    ino_t Inode = 0;
    int Fd = -1;        // InPlace and Descriptor: open for writing (ours to close)
    bool Pipe = false;  // a FIFO or a pipe: writes wait for its reader
};
// False, with *reason, when the name cannot be written; a failed check leaves nothing open.
bool CheckOutput(const std::string& path, OutputTarget* t, std::string* reason = nullptr);
// Whether two checked outputs are one file (same device and inode, or the same new name):
// written both at once, their lines would be interleaved into garbage.
bool SameOutput(const OutputTarget& a, const OutputTarget& b);
// A checked output opened for writing: a plain file created (or emptied, keeping its mode),
// else the descriptor the check opened (handed over: t->Fd becomes -1). -1 on failure.
int OpenOutput(OutputTarget* t, std::string* reason = nullptr);

}  // namespace platform
