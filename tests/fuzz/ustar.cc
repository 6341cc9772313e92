// The fixed archive pieces that fuzz targets build around their input.
#include "tests/fuzz/ustar.h"

#include <cstdio>
#include <cstring>

// Builds a header by overwriting fixed offsets of a zero-filled 512-byte string, and pads archives
// with zeros. Each replace puts in as many bytes as it takes out, since a difference would shift
// the later fields.
std::string ustar_header(char const *name, char type, size_t size, char const *link) {
  std::string block(512, '\0');
  block.replace(0, strlen(name), name);
  block.replace(100, 7, type == '5' ? "0000755" : "0000644");
  block.replace(108, 7, "0000000");
  block.replace(116, 7, "0000000");
  char number[24];
  snprintf(number, sizeof number, "%011zo", size);
  block.replace(124, 11, number);
  block.replace(136, 11, "07346545000");
  block[156] = type;
  block.replace(157, strlen(link), link);
  block.replace(257, 8, std::string("ustar\0" "00", 8));
  // The checksum counts its own field as eight spaces, so these precede the sum.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  snprintf(number, sizeof number, "%06o", sum);
  block.replace(148, 7, std::string(number, 6) + '\0');
  return block;
}

void pad_to(std::string &archive, size_t unit) {
  // The outer modulo leaves an aligned archive alone: with unit 512, 517 bytes gain 507 and 1024
  // gain none.
  archive.append((unit - archive.size() % unit) % unit, '\0');
}
