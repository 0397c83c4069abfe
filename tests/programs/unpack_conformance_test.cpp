// SPDX-License-Identifier: MIT
// Conformance of morvelin-unpack on the shared sets of real squeezed files,
// crunched files (of both formats), ARC archives and ZIP archives: every
// sample of each set's manifest.tsv is extracted with -S (each into a folder
// named as the sample), a batch of samples a run, and each folder is held to
// the manifest: the files by the
// created name, length and SHA-256 (a crunched file whose original is known
// byte for byte against it), a failure reported for the sample, or for the
// archive's entry, exactly when the manifest has one, and for an archive its
// count of entries and end marker as listed.
//
//   unpack_conformance PROGRAM SHARED_DIR
//
// A restored file that is a library or an archive is opened into a folder
// of its name, which must hold what the program leaves for that container's
// file given as an input of its own; the samples that hold one are run once
// more with --no-recursion, which leaves every file as the manifest
// describes it.  An archive entry that restores to a compressed file is
// that file restored in turn: the archives are run once more with -k as
// well, which keeps such files as the manifest describes them, and each
// must leave what the compressed file leaves as an input of its own.
//
// Exits 0 when every sample of the sets present matched, 1 when any did
// not, and 77 (reported as skipped) when no set is there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/kinds.hpp"
#include "formats/cp437.hpp"
#include "tests/tools/manifest.hpp"
#include "tests/tools/sha256.hpp"
#include "tests/tools/unpack_batch.hpp"

namespace {

constexpr int SKIPPED = 77;
constexpr int MISMATCHES_SHOWN = 20;

using batch::Tree;
using e2e::Bytes;

// Manifest columns.
enum Column { FILE_COLUMN, ENTRY, KIND, STORED_NAME, STATUS, RESTORED_BYTES, SHA256, COLUMNS = 9 };

// A file a sample leaves.
struct Want {
    std::string name;
    std::size_t length = 0;
    std::string digest;          // empty: the length alone is known
    std::optional<Bytes> bytes;  // the original, when it is known
    bool fails = false;          // its restore reports a failure (the bytes before it are left)
};

struct Sample {
    std::string file;    // in the set's folder
    std::string folder;  // what -S names its folder
    std::vector<Want> wants;
    bool fails = false;
    std::vector<std::string> failing_entries, ok_entries;  // an archive's entries, as messages name them
    std::size_t entries = 0;
    bool end_marker = true;
    std::string problem;
};

struct Set {
    std::string name;     // the folder in SHARED_DIR, and the kind of its archives
    bool archives;        // ARC, ZIP: a row an entry (and for ARC a walk row)
    bool zip = false;     // ZIP's columns and statuses, its files in files/
};

const Set SETS[] = {{"squeeze", false}, {"crunch", false}, {"crunch-old", false}, {"arc", true}, {"zip", true, true}};

// ZIP's manifest: its own columns and statuses.  The three shrunk entries it
// calls damaged restore to the CRC-32 and size their archive records (the
// format's own conformance test shows it), so they are held to that: their
// files left, their lengths as listed, and no failure.
enum ZipColumn { ZIP_STATUS = 4, ZIP_RESTORED_BYTES = 5, ZIP_SHA256 = 7 };

void read_zip_row(const manifest::Row& row, bool windows, Sample& sample) {
    const std::string& status = row[ZIP_STATUS];
    if (status == "folder") return;
    ++sample.entries;
    Want want;
    want.name = batch::created_name(batch::entry_file_name(cp437::to_utf8(batch::unescaped(row[STORED_NAME]))), windows);
    want.length = std::stoul(row[ZIP_RESTORED_BYTES]);
    if (status == "ok") want.digest = row[ZIP_SHA256];
    else if (status != "damaged") want.fails = true;
    if (status != "ok" && status != "damaged" && status != "encrypted" && status != "unsupported")
        sample.problem = "a status this test does not know: '" + status + "'";
    if (want.name.empty()) want.fails = true;
    (want.fails ? sample.failing_entries : sample.ok_entries).push_back(row[STORED_NAME]);
    if (want.fails) sample.fails = true;
    if (!want.fails) sample.wants.push_back(want);
}

// The expectation for a stream's one row.
void read_stream_row(const manifest::Row& row, const std::string& folder, bool windows, Sample& sample) {
    const std::string& status = row[STATUS];
    Want want;
    want.name = batch::created_name(batch::stored_file_name(batch::unescaped(row[STORED_NAME])), windows);
    want.length = std::stoul(row[RESTORED_BYTES]);
    if (status == "ok") {
        want.digest = row[SHA256];
    } else if (status == "needs-reassignment, original known") {
        want.digest = row[SHA256];
        want.bytes = lzh::read_file(folder + "/originals/" + row[FILE_COLUMN] + ".orig");
    } else if (status == "checksum" || status == "damaged") {
        want.fails = true;
    } else {
        sample.problem = "a status this test does not know: '" + status + "'";
        return;
    }
    sample.fails = want.fails;
    // A stored name the program cannot create (a device name on Windows)
    // gives the file its own name with the stored extension.
    if (want.name.empty()) {
        const std::string stored = batch::stored_file_name(batch::unescaped(row[STORED_NAME]));
        const std::string& own = row[FILE_COLUMN];
        const std::size_t dot = stored.rfind('.');
        want.name = batch::created_name(
            dot == std::string::npos ? own : own.substr(0, own.rfind('.')) + stored.substr(dot), windows);
    }
    if (want.name.empty()) sample.fails = true;
    else sample.wants.push_back(want);
}

void read_archive_row(const manifest::Row& row, bool windows, Sample& sample) {
    const std::string& status = row[STATUS];
    if (row[ENTRY] == "walk") {
        if (status != "damaged-walk") sample.problem = "a walk row this test does not know: '" + status + "'";
        sample.end_marker = false;
        sample.fails = true;
        return;
    }
    ++sample.entries;
    Want want;
    want.name = batch::created_name(batch::entry_file_name(batch::unescaped(row[STORED_NAME])), windows);
    want.length = std::stoul(row[RESTORED_BYTES]);
    want.digest = row[SHA256];
    want.fails = status != "ok";
    bool leaves = status == "ok" || status == "crc-mismatch" || status == "length-mismatch" || status == "damaged";
    if (!leaves && status != "unsupported") sample.problem = "a status this test does not know: '" + status + "'";
    if (want.name.empty()) want.fails = true;
    (want.fails ? sample.failing_entries : sample.ok_entries).push_back(row[STORED_NAME]);
    if (want.fails) sample.fails = true;
    if (leaves && !want.name.empty()) sample.wants.push_back(want);
}

std::vector<Sample> read_samples(const std::vector<manifest::Row>& rows, const std::string& folder, const Set& set,
                                 bool windows) {
    std::vector<Sample> samples;
    for (const manifest::Row& row : rows) {
        if (row.size() < COLUMNS - 2) continue;
        if (samples.empty() || samples.back().file != row[FILE_COLUMN]) {
            samples.push_back({});
            samples.back().file = row[FILE_COLUMN];
            samples.back().folder = batch::created_name(row[FILE_COLUMN], windows);
        }
        if (set.zip) read_zip_row(row, windows, samples.back());
        else if (set.archives) read_archive_row(row, windows, samples.back());
        else read_stream_row(row, folder, windows, samples.back());
    }
    return samples;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// The lines of standard error that are failures: a line that tells which
// name a file got in place of the one asked for is none.
std::vector<std::string> failures_only(const std::vector<std::string>& lines) {
    std::vector<std::string> failures;
    for (const std::string& line : lines)
        if (line.find("; written as ") == std::string::npos) failures.push_back(line);
    return failures;
}

// The sample's folder after the run without recursion, against the manifest.
std::string check_as_listed(const Sample& sample, const Tree& folder, const std::vector<std::string>& lines,
                            bool folder_made) {
    const std::vector<std::string> failures = failures_only(lines);
    if (folder_made != !sample.wants.empty())
        return folder_made ? "a folder for a sample that leaves no file" : "no folder for the sample";
    if (!folder.folders.empty()) return "a folder inside: '" + *folder.folders.begin() + "'";
    if (folder.files.size() != sample.wants.size())
        return std::to_string(folder.files.size()) + " files, expected " + std::to_string(sample.wants.size());
    for (const Want& want : sample.wants) {
        auto found = folder.files.find(want.name);
        if (found == folder.files.end()) return "no file '" + want.name + "'";
        const Bytes& bytes = found->second;
        if (bytes.size() != want.length)
            return "'" + want.name + "' has " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(want.length);
        if (want.bytes && bytes != *want.bytes) return "'" + want.name + "' differs from the original";
        if (!want.digest.empty() && e2e::sha256_hex(bytes) != want.digest) return "'" + want.name + "' differs";
    }
    if (failures.empty() == sample.fails)
        return sample.fails ? "no failure reported" : "a failure reported: '" + failures.front() + "'";
    for (const std::string& entry : sample.failing_entries)
        if (!has_line_starting(failures, entry + ": ")) return "no failure reported for '" + entry + "'";
    for (const std::string& entry : sample.ok_entries)
        if (has_line_starting(failures, entry + ": ")) return "a failure reported for '" + entry + "'";
    return "";
}

// A file that the run with recursion opens as a container, or restores as
// a compressed file: restored without a failure, and a library or an
// archive, or a compressed file in an archive entry.
struct Container {
    std::size_t sample;
    std::string name;
    std::string input;  // its bytes as an input of their own
    bool stream;        // a compressed file in an archive entry, restored in its place
};

std::string container_line(const Set& set, const Sample& sample, const std::string& input) {
    return input + ": " + set.name + (sample.end_marker ? "" : ", no end marker") + ", " + std::to_string(sample.entries) +
           (sample.entries == 1 ? " entry" : " entries");
}

// Runs the set and returns the count of samples that matched.
std::size_t check_set(const std::vector<std::string>& command, const std::string& folder, const Set& set,
                      const std::vector<Sample>& samples) {
    std::vector<std::string> inputs;
    inputs.reserve(samples.size());
    for (const Sample& s : samples) inputs.push_back(folder + (set.zip ? "/files/" : "/") + s.file);
    std::vector<std::string> problems(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) problems[i] = samples[i].problem;

    // The samples that leave a folder inside theirs are run again without
    // recursion: the others' files are the ones listed already.
    batch::Runs opened = batch::run_batches(command, {"-S"}, inputs);
    std::vector<bool> again(samples.size());
    std::vector<std::string> again_inputs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string own = samples[i].folder + "/";
        auto inside = opened.out.folders.lower_bound(own);
        again[i] = set.archives || (inside != opened.out.folders.end() && inside->rfind(own, 0) == 0);
        if (again[i]) again_inputs.push_back(inputs[i]);
    }
    std::vector<std::string> as_stored = {"-S", "--no-recursion"};
    if (set.archives) as_stored.push_back("-k");
    batch::Runs listed = batch::run_batches(command, as_stored, again_inputs);
    auto as_listed = [&](std::size_t i) -> batch::Runs& { return again[i] ? listed : opened; };
    std::string scratch = e2e::make_scratch();
    std::vector<Container> containers;
    std::vector<std::string> container_inputs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& sample = samples[i];
        if (problems[i].empty())
            problems[i] = check_as_listed(sample, batch::subtree(as_listed(i).out, sample.folder + "/"),
                                          as_listed(i).failures[inputs[i]], as_listed(i).out.folders.count(sample.folder) != 0);
        for (const Want& want : sample.wants) {
            auto found = as_listed(i).out.files.find(sample.folder + "/" + want.name);
            if (want.fails || found == as_listed(i).out.files.end()) continue;
            const formats::Format& kind = formats::kind_of(found->second);
            const bool stream = set.archives && kind.shape == formats::Shape::STREAM;
            if (kind.shape != formats::Shape::CONTAINER && !stream) continue;
            std::string input = scratch + "/c" + std::to_string(containers.size());
            std::ofstream(input, std::ios::binary)
                .write(reinterpret_cast<const char*>(found->second.data()), static_cast<std::streamsize>(found->second.size()));
            containers.push_back({i, want.name, input, stream});
            container_inputs.push_back(input);
        }
    }
    batch::Runs alone = batch::run_batches(command, {"-S"}, container_inputs);
    batch::Runs list;
    if (set.archives) list = batch::run_batches(command, {"-l", "--no-recursion"}, inputs);
    e2e::remove_tree(scratch);

    // What the run with recursion leaves: the files as listed, each
    // container a folder that holds what the container alone leaves.
    std::vector<Tree> expected(samples.size());
    std::vector<bool> fails(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        expected[i] = batch::subtree(as_listed(i).out, samples[i].folder + "/");
        fails[i] = !as_listed(i).failures[inputs[i]].empty();
    }
    for (std::size_t c = 0; c < containers.size(); ++c) {
        const Container& container = containers[c];
        Tree& tree = expected[container.sample];
        tree.files.erase(container.name);
        std::string own = "c" + std::to_string(c);
        // A compressed file's restored file takes its place; a container's entries are in a folder of its name.
        const std::string place = container.stream ? "" : container.name + "/";
        if (alone.out.folders.count(own) != 0 && !container.stream) tree.folders.insert(container.name);
        Tree inside = batch::subtree(alone.out, own + "/");
        for (auto& [path, bytes] : inside.files) tree.files[place + path] = bytes;
        for (const std::string& path : inside.folders) tree.folders.insert(place + path);
        if (!alone.failures[container.input].empty()) fails[container.sample] = true;
    }
    std::size_t matched = 0;
    int shown = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::string& problem = problems[i];
        if (!listed.problem.empty()) problem = "without recursion: " + listed.problem;
        if (!opened.problem.empty()) problem = "with recursion: " + opened.problem;
        if (!alone.problem.empty()) problem = "the containers alone: " + alone.problem;
        if (!list.problem.empty()) problem = "the listing: " + list.problem;
        if (problem.empty()) {
            std::string differs = batch::compare_trees(expected[i], batch::subtree(opened.out, samples[i].folder + "/"));
            if (!differs.empty()) problem = "with recursion: " + differs;
            else if (opened.failures[inputs[i]].empty() == fails[i])
                problem = fails[i] ? "with recursion: no failure reported" : "with recursion: a failure reported";
        }
        if (problem.empty() && set.archives &&
            list.out_text.find(container_line(set, samples[i], inputs[i]) + "\n") == std::string::npos)
            problem = "the listing has no line '" + container_line(set, samples[i], inputs[i]) + "'";
        if (problem.empty()) {
            ++matched;
            continue;
        }
        if (shown++ < MISMATCHES_SHOWN) {
            std::printf("MISMATCH %s/%s: %s\n", set.name.c_str(), samples[i].file.c_str(), problem.c_str());
            for (const std::string& line : as_listed(i).failures[inputs[i]]) std::printf("  reported: %s\n", line.c_str());
        }
    }
    std::printf("%s: %zu of %zu real files matched, containers inside opened: %zu\n", set.name.c_str(), matched,
                samples.size(), containers.size());
    return matched;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: unpack_conformance PROGRAM SHARED_DIR\n");
        return 2;
    }
    std::vector<std::string> command = e2e::program_command(argv[1], "MORVELIN_UNPACK_PROGRAM");
    bool windows = batch::is_windows_program(command);
    bool any = false, all_matched = true;
    for (const Set& set : SETS) {
        // Absolute: the runs are made in scratch folders.
        std::string folder = std::filesystem::absolute(argv[2]).string() + "/" + set.name;
        std::optional<std::vector<manifest::Row>> rows = manifest::read_rows(folder + "/manifest.tsv");
        if (!rows) {
            std::printf("%s: no set at %s: skipped\n", set.name.c_str(), folder.c_str());
            continue;
        }
        any = true;
        std::vector<Sample> samples = read_samples(*rows, folder, set, windows);
        if (samples.empty() || check_set(command, folder, set, samples) != samples.size()) all_matched = false;
    }
    if (!any) return SKIPPED;
    return all_matched ? 0 : 1;
}
