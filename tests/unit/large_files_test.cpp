// Files past 2 GiB through the library's own data file writer, in every
// build, the 32-bit one included: a data file whose end lies beyond 2 GiB (a
// sparse file) takes samples there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "cardsim/datfile.h"
#include "sim_fixture.h"

using namespace cardsim;

TEST(LargeFiles, DataFileTakesSamplesPast2GiB) {
    simtest::ScratchDir dir("large_files");
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("big.dat");
    DatHeader header;
    header.card_type = 2;
    header.ranges = {1};
    int error = 0;
    auto file = DatFile::create(path, header, &error);
    ASSERT_TRUE(file) << strerror(error);
    const int16_t first[2] = {1, 2};
    ASSERT_TRUE(file->append(first, 2));

    // The file grows to just past 2 GiB without a byte written; the writer
    // finds its end there when it has brought the header's count up to date.
    // (The test itself uses the explicitly 64-bit calls, whatever the build.)
    const off64_t end = (off64_t{1} << 31) + 10;
    if (truncate64(path.c_str(), end) != 0)
        GTEST_SKIP() << "no sparse file of 2 GiB here: " << strerror(errno);
    const int16_t second[1] = {3};
    ASSERT_TRUE(file->append(second, 1)) << strerror(file->error());
    const int16_t past[3] = {-1, 0x1234, -32768};
    ASSERT_TRUE(file->append(past, 3)) << strerror(file->error());
    ASSERT_TRUE(file->close()) << strerror(file->error());

    struct stat64 st {};
    ASSERT_EQ(stat64(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, end + 6);
    int fd = open(path.c_str(), O_RDONLY | O_LARGEFILE);
    ASSERT_GE(fd, 0);
    unsigned char bytes[6] = {}, count[4] = {};
    EXPECT_EQ(pread64(fd, bytes, sizeof bytes, end), 6);
    EXPECT_EQ(pread64(fd, count, sizeof count, 24), 4);
    close(fd);
    const unsigned char expected[6] = {0xff, 0xff, 0x34, 0x12, 0x00, 0x80};
    EXPECT_EQ(memcmp(bytes, expected, 6), 0);
    EXPECT_EQ(count[0], 6);  // samples stored: 2 + 1 + 3
}
