// Decoding of the command line and ZUNK_OPTIONS into the global settings.
#ifndef SRC_OPTIONS_H
#define SRC_OPTIONS_H

void decode_options(int argc, char **argv);

#endif
