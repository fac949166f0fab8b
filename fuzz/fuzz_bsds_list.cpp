// getBSDS500TrainImageName on arbitrary list files: the first two bytes pick the index (signed,
// so that 0 and negative indexes are tried too), the rest is "BSDS500_train_image_list.txt".
// A name, when there is one, is non-empty and holds neither a dot nor a line feed.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.hpp"
#include "io/bsds500_list.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pollendrift::fuzzing::silenceStandardOutput();
  pollendrift::fuzzing::privateDir();  // the list is read from the current directory
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::int16_t index = 0;
  std::memcpy(&index, data, sizeof index);
  pollendrift::fuzzing::writeInput("BSDS500_train_image_list.txt", data + 2, size - 2);
  const auto name = pollendrift::getBSDS500TrainImageName(index);
  if (index <= 0 && name) pollendrift::fuzzing::broken("an index of 0 or less gave a name");
  if (name && (name->empty() || name->find_first_of(".\n") != std::string::npos)) {
    pollendrift::fuzzing::broken("a name is empty or holds a dot or a line feed");
  }
  return 0;
}
