// Decoding of the command line and ZUNK_OPTIONS into the global settings.
#include "src/options.h"

#include <argp.h>

#include "src/settings.h"
#include "support/version_etc.h"

namespace {
char const *const zunk_authors[] = {"Avery Lindqvist", "Morgan Tapewright", "Sam Okonedo",
                                    nullptr};

struct argp_option const options[] = {{"list", 't', nullptr, 0, "list the contents of an archive", 0},
                                      {nullptr, 0, nullptr, 0, nullptr, 0}};

error_t parse_opt(int key, char *, struct argp_state *) {
  if (key != 't') return ARGP_ERR_UNKNOWN;
  subcommand_option = LIST_SUBCOMMAND;
  return 0;
}

struct argp const zunk_argp = {options, parse_opt, "[FILE]...", nullptr, nullptr, nullptr, nullptr};
}  // namespace

void decode_options(int argc, char **argv) {
  argp_version_setup("zunk", zunk_authors);
  argp_parse(&zunk_argp, argc, argv, 0, nullptr, nullptr);
}
