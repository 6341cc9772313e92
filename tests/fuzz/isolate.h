// One input per child process, for fuzz targets that drive whole runs of a program:
// the programs keep their state in globals and end runs with exit(), so a fresh
// fork of the untouched fuzzing process is the only state that is surely clean.
#ifndef TESTS_FUZZ_ISOLATE_H
#define TESTS_FUZZ_ISOLATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Lets the children hand their coverage counters back, so that what a child
// reaches guides the fuzzer. Called once, before the first input.
void share_coverage_counters();

// A fresh directory under $TMPDIR (or /tmp); remove_tree takes it away again.
std::string make_scratch();
void remove_tree(std::string const &path);

void write_file(std::string const &path, void const *data, size_t size);

// How the child runs: inside scratch, jailed there when root (so that nothing the
// input names can reach outside it), with the standard input from stdin_file
// (/dev/null when empty) and both output streams to scratch/log.
struct isolation {
  std::string scratch;
  bool jail = true;
  std::string stdin_file;
};

// Runs main_function(args) in a child and waits for it. A child that ends with
// a status of its own, through exit() or by returning, is a normal end whatever
// the status; a signal, a sanitizer report or a resource limit is not: the log
// is copied to standard error and the fuzzing process aborts, which makes the
// fuzzer keep the input.
void run_isolated(isolation const &how, int (*main_function)(int, char **),
                  std::vector<std::string> const &args);

#endif
