// Takes libFuzzer's place in the ordinary builds: runs the target once on each file that is named.

#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <vector>

#include "Vek/Error.h"
#include "Vek/Types.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size);

int main(int argc, char** argv) {
  VEK_ASSERT_TEXT(argc > 1, "an input is named");
  for (const char* name : std::span(argv, argc).subspan(1)) {
    std::cerr << name << '\n';
    std::ifstream file(name, std::ios::binary);
    const std::vector<U8> input(std::istreambuf_iterator<char>(file), {});
    VEK_ASSERT_TEXT(!input.empty(), "the input can be read");
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
}
