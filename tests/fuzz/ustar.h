// The fixed archive pieces that fuzz targets build around their input.
#ifndef TESTS_FUZZ_USTAR_H
#define TESTS_FUZZ_USTAR_H

#include <cstddef>
#include <string>

// One ustar header block: mode 0755 for a directory (type '5'), 0644 otherwise, owner 0,
// a fixed time, the size and link name given; the checksum is computed.
std::string ustar_header(char const *name, char type, size_t size, char const *link = "");

// Zero bytes up to the next multiple of the unit.
void pad_to(std::string &archive, size_t unit);

#endif
