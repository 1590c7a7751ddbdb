// The binary writer: pieces of any size land in the file in order, whether
// or not the file is written out behind the writer, and a failed write is
// reported with the file's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/errors.h"
#include "output/output_test_support.h"
#include "platform/platform.h"

namespace platform {
namespace {

using output::testing_support::ScratchDir;

// Bytes that differ from piece to piece and within a piece, so that a piece
// lost, repeated or written at the wrong place shows.
std::string patternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(BinaryWriter, PiecesLandInOrderWithAndWithoutWritingBehind) {
  struct Case {
    const char* name;
    std::int64_t write_behind;  // bytes; 0 writes nothing behind
    std::vector<std::size_t> pieces;
    bool drops;  // whether some bytes must be dropped from the cache (on Linux)
  };
  const std::vector<Case> cases = {
      {"no writing behind", 0, {1, 4096, 70000, 3}, false},
      {"pieces larger than a stretch", 4096, {10000, 20000, 1, 12288, 50000}, true},
      {"pieces smaller than a stretch", 65536, std::vector<std::size_t>(40, 9000), true},
      {"one stretch and a bit: nothing dropped", 65536, {65536, 100}, false},
      {"the default stretch, a short file", BinaryWriter::default_write_behind, {131072, 131072}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    const std::string path = dir / "song.raw";
    std::string expected;
    BinaryWriter writer(path, c.write_behind);
    unsigned seed = 0;
    for (const std::size_t size : c.pieces) {
      const std::string piece = patternBytes(size, ++seed);
      writer.write(piece.data(), piece.size());
      expected += piece;
    }
    writer.close();
    EXPECT_EQ(readFile(path), expected);
#if defined(__linux__)
    if (c.drops) {
      EXPECT_GT(writer.droppedBytes(), 0);
    } else {
      EXPECT_EQ(writer.droppedBytes(), 0);
    }
#endif
    // Only bytes that were written are ever dropped.
    EXPECT_LE(writer.droppedBytes(), static_cast<std::int64_t>(expected.size()));
  }
}

TEST(BinaryWriter, TruncatesAnExistingFile) {
  const ScratchDir dir;
  const std::string path = dir / "song.raw";
  writeBinaryFile(path, "an older, longer song", 21);
  BinaryWriter writer(path, 4);
  writer.write("new", 3);
  writer.write("er", 2);
  writer.close();
  EXPECT_EQ(readFile(path), "newer");
}

#if !defined(_WIN32)
TEST(BinaryWriter, AFileThatCannotBeWrittenBehindIsJustWritten) {
  // A character device takes the bytes but has no pages to write out.
  BinaryWriter writer("/dev/null", 1024);
  const std::string piece = patternBytes(5000, 1);
  for (int i = 0; i < 4; ++i) writer.write(piece.data(), piece.size());
  writer.close();
  EXPECT_EQ(writer.droppedBytes(), 0);
}

TEST(BinaryWriter, AFullDiskIsReportedWithTheFilesName) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  BinaryWriter writer("/dev/full", 1024);
  const std::string piece = patternBytes(5000, 1);
  try {
    writer.write(piece.data(), piece.size());
    writer.close();
    FAIL() << "a write to a full disk succeeded";
  } catch (const library::SysError& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/full: "), std::string::npos) << e.what();
  }
}
#endif

TEST(BinaryWriter, RefusesAFolderAndAMissingParent) {
  const ScratchDir dir;
  EXPECT_THROW(BinaryWriter writer(dir.path().string()), library::SysError);
  EXPECT_THROW(BinaryWriter writer(join(dir / "missing", "song.raw")), library::SysError);
}

}  // namespace
}  // namespace platform
