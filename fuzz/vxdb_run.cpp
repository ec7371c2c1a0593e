/*
 * vxdb_run - in-process runs of vxdb with the checks of vxdb_run.h.
 */
#include "vxdb_run.h"

#include <cstdio>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

/* The input files of the current fuzz input, name and bytes. */
std::vector<std::string> input_names, input_bytes;

/* read_bytes: the whole file at `path`; false when it cannot be read. */
bool read_bytes(const std::string &path, std::string *bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    fclose(f);
    return true;
}

/* directory_names: the names of the entries of `dir` (without . and ..). */
std::set<std::string> directory_names(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) abort();
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
}

/* check_directory: the work directory holds the inputs, `out` only when
 * `out_expected`, and nothing else; the inputs are unchanged and `out`
 * has its size. */
void check_directory(const vxdb_output &out, bool out_expected)
{
    std::string dir = fuzz_work_dir();
    std::set<std::string> names = directory_names(dir);
    for (size_t i = 0; i < input_names.size(); ++i) {
        std::string now;
        if (!read_bytes(dir + "/" + input_names[i], &now)) fuzz_finding("an input file is gone");
        if (now != input_bytes[i]) fuzz_finding("an input file was changed");
        names.erase(input_names[i]);
    }
    if (!out.name.empty() && names.erase(out.name) == 1) {
        if (!out_expected) fuzz_finding("a failed run left an output file");
        struct stat st;
        if (stat((dir + "/" + out.name).c_str(), &st) != 0 || st.st_size != out.size)
            fuzz_finding("the output file is not whole");
    } else if (out_expected) {
        fuzz_finding("a successful run wrote no output file");
    }
    if (!names.empty()) fuzz_finding(("a run left the file " + *names.begin()).c_str());
}

} // namespace

/* vxdb_place_inputs: see vxdb_run.h. */
void vxdb_place_inputs(const std::vector<std::string> &names, const std::vector<std::string> &contents)
{
    std::string dir = fuzz_work_dir();
    for (const std::string &n : directory_names(dir)) unlink((dir + "/" + n).c_str());
    input_names = names;
    input_bytes = contents;
    for (size_t i = 0; i < names.size(); ++i) {
        FILE *f = fopen((dir + "/" + names[i]).c_str(), "wb");
        if (f == nullptr) abort();
        fwrite(contents[i].data(), 1, contents[i].size(), f);
        fclose(f);
    }
}

/* vxdb_keep_as_input: see vxdb_run.h. */
void vxdb_keep_as_input(const std::string &name)
{
    std::string bytes;
    if (!read_bytes(fuzz_work_dir() + "/" + name, &bytes)) abort();
    input_names.push_back(name);
    input_bytes.push_back(bytes);
}

/* vxdb_run_checked: see vxdb_run.h. */
int vxdb_run_checked(const std::vector<std::string> &args, const vxdb_output &out)
{
    if (!out.name.empty()) unlink((fuzz_work_dir() + "/" + out.name).c_str());
    std::vector<std::string> words = {"vxdb"};
    words.insert(words.end(), args.begin(), args.end());
    int status = fuzz_run_entry(vxdb_main, words);
    if (status != 0 && status != 1) fuzz_finding(("vxdb ended with status " + std::to_string(status)).c_str());
    if (status == 1 && fuzz_child_messages().empty()) fuzz_finding("vxdb failed without a message");
    check_directory(out, status == 0 && !out.name.empty());
    return status;
}
