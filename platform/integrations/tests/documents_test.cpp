/*
 * Feeds documents::extract with files built in memory and compares the text, the truncation flag
 * or the error it returns. The first half holds builders: zip archives through libzip, small PDFs
 * with a cross-reference table, and encoders for the PDF stream filters. Tests pass their output,
 * sometimes damaged or given a false declared size, to expect_cases as rows of name, bytes,
 * extension and expected result. Many rows sit exactly at a limit or one byte past it. The filter
 * test also calls the PDF decoder directly and checks that it gives back what the encoders were
 * given.
 */
#include "kova/integrations/documents.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <map>
#include <vector>

#include "pdf_guard.h"

namespace documents_test {

namespace documents = kova::integrations::documents;
using documents::DocumentError;
using documents::DocumentText;
using Result = std::expected<DocumentText, DocumentError>;

// One file for zip_of to pack. An encrypted member gets AES-256 with a fixed password that extract
// is never given.
struct Member {
  std::string name;
  std::string content;
  bool encrypted = false;
};

// An archive made by libzip in memory; members are deflated.
std::string zip_of(const std::vector<Member>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the buffer and drops it on closing. This extra one
  // keeps the finished bytes readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& member : members) {
    // libzip does not copy these bytes and reads them only when the archive is closed, so the
    // members must stay alive and unchanged until zip_close.
    zip_source_t* data =
        zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << member.name;
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    if (member.encrypted) {
      EXPECT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                        "secret"),
                0);
    }
  }
  // The compression and writing happen here, so the buffer holds no archive before this call
  // succeeds.
  EXPECT_EQ(zip_close(archive), 0);
  std::string out;
  EXPECT_EQ(zip_source_open(buffer), 0);
  // The size is found by seeking to the end; the seek back to the start must come before the read.
  zip_source_seek(buffer, 0, SEEK_END);
  out.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  EXPECT_EQ(zip_source_read(buffer, out.data(), out.size()), static_cast<zip_int64_t>(out.size()));
  zip_source_close(buffer);
  // Releases the reference kept above, now that the bytes are copied out.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// Writes `size` as every member's declared uncompressed size, in the local
// headers and the central directory.
void declare_size(std::string& archive, std::uint32_t size) {
  // In a local header the uncompressed size is four bytes at offset 22 from the signature; in a
  // directory entry, below, it is at offset 24. The bytes are copied as the host stores them,
  // which matches the zip format on a little-endian machine.
  for (std::size_t at = 0; (at = archive.find("PK\x03\x04", at)) != std::string::npos; at += 4) {
    std::memcpy(&archive[at + 22], &size, 4);
  }
  for (std::size_t at = 0; (at = archive.find("PK\x01\x02", at)) != std::string::npos; at += 4) {
    std::memcpy(&archive[at + 24], &size, 4);
  }
}

std::string deflated(const std::string& data) {
  // compressBound gives the worst case for the buffer. compress2 then puts the real length in
  // size, and the string is cut to it. The output has the zlib wrapper that /FlateDecode expects.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// A stream of a PDF: its data as stored and the filters that decode it
// (the dictionary's /Filter value, empty for none).
struct PdfStream {
  std::string filter;
  std::string data;
};

// A one-page PDF whose page content is `content`, with `extra` stream
// objects beside it (not referenced by the page), and a correct
// cross-reference table.
std::string pdf_of_streams(const PdfStream& content, const std::vector<PdfStream>& extra = {}) {
  // /Length counts the data alone, without the line ends around it. The page content uses a line
  // feed and the extra streams a carriage return with line feed, so both forms allowed after the
  // stream keyword are read.
  auto stream = [](const PdfStream& s, std::string_view line_end) {
    return "<< /Length " + std::to_string(s.data.size()) +
           (s.filter.empty() ? "" : " /Filter " + s.filter) + " >>\nstream" + std::string(line_end) +
           s.data + std::string(line_end) + "endstream";
  };
  // An object's number is its place in this list plus one, and the references in the text depend
  // on it: 4 is the page content and 5 the font. The first extra stream is therefore object 6.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      stream(content, "\n"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  for (const auto& data : extra) objects.push_back(stream(data, "\r\n"));
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is written, as the table must point at its first byte.
    // The first one is 9, the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count is one higher than the number of objects, for entry 0, the head of the list of free
  // objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // Readers compute an entry's place, so each must be exactly 20 bytes long, with the offset
    // padded to ten digits: 9 becomes 0000000009. The space before the line feed is part of that
    // length.
    const std::string number = std::to_string(offset);
    out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The words go into a PDF string unescaped, so they must hold no backslash and no unbalanced
// parenthesis. /F1 has to match the font name in the page's resources.
std::string page_content(std::string_view words) {
  return "BT /F1 24 Tf 72 700 Td (" + std::string(words) + ") Tj ET";
}

// A one-page PDF showing `words`, with `extra` zlib streams beside it.
std::string pdf_of(std::string_view words, const std::vector<std::string>& extra = {}) {
  // The extras are labelled /FlateDecode whatever they contain, which lets a test pass bytes that
  // are not zlib data.
  std::vector<PdfStream> streams;
  for (const auto& data : extra) streams.push_back({"/FlateDecode", data});
  return pdf_of_streams({"", page_content(words)}, streams);
}


// ---- the encoders of the PDF filters, written from their definitions

// Packs codes of changing widths, most significant bit first.
class BitWriter {
 public:
  // Between calls bits_ is 0 to 7, the number of bits waiting in byte_. A code may span bytes: a
  // nine-bit code fills one byte and leaves one bit for the next call.
  void put(unsigned code, int width) {
    for (int i = width - 1; i >= 0; --i) {
      byte_ = static_cast<unsigned char>((byte_ << 1) | ((code >> i) & 1));
      if (++bits_ == 8) {
        out_.push_back(static_cast<char>(byte_));
        bits_ = 0;
        byte_ = 0;
      }
    }
  }
  std::string finish() {
    // Fills the last byte with zero bits; after a single nine-bit code that is seven of them. The
    // buffer is moved out, so the writer is finished after this.
    if (bits_ > 0) put(0, 8 - bits_);
    return std::move(out_);
  }

 private:
  std::string out_;
  unsigned char byte_ = 0;
  int bits_ = 0;
};

// LZW as PDF writes it: a clear code first, codes widen one code early
// (the reader's table, one entry behind the writer's, decides the width),
// the table starts over when full, and the end code closes the data.
std::string lzw_encoded(std::string_view data) {
  BitWriter w;
  std::map<std::string, unsigned> table;
  auto reset = [&] {
    table.clear();
    for (unsigned i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
  };
  reset();
  // Codes 0 to 255 are the single bytes, 256 is the clear code and 257 the end code, so 258 is the
  // first free entry.
  unsigned next = 258;
  int width = 9;
  auto widen = [&] {
    // Storing entry 511 makes next 512, and the following code takes 10 bits. The reader has then
    // filled its table only up to 510, which is why the change counts as one code early. Codes
    // never grow past 12 bits.
    if (next >= (1u << width) && width < 12) ++width;
  };
  w.put(256, width);
  std::string current;
  for (const char c : data) {
    // current is either empty or a string in the table. It grows while the longer string is known
    // too, so each code written stands for the longest match.
    std::string longer = current + c;
    if (table.contains(longer)) {
      current = std::move(longer);
      continue;
    }
    w.put(table[current], width);
    table[longer] = next++;
    widen();
    // The last entry stored is 4093. The clear code still goes out in the old width, since the
    // reader changes back to nine bits only after reading it.
    if (next == 4094) {
      w.put(256, width);
      reset();
      next = 258;
      width = 9;
    }
    // The byte that ended the match starts the next one. It is a single byte, so the table holds
    // it even just after a reset.
    current = std::string(1, c);
  }
  if (!current.empty()) w.put(table[current], width);
  if (!current.empty()) {
    // The reader adds an entry on this last code though the writer stores none, and the end code
    // must have the width the reader expects. If next was 511, it becomes 512 and the end code
    // takes 10 bits. Empty data skips this and gives just the clear and end codes.
    ++next;
    widen();
  }
  w.put(257, width);
  return w.finish();
}

// LZW of `runs` runs of one byte, each as long as a full table makes it
// (about 7.3 MB from 5.7 kB): the codes 65, 258, 259 ... stand for ever
// longer runs.
std::string lzw_bomb(int runs) {
  BitWriter w;
  for (int r = 0; r < runs; ++r) {
    int width = 9;
    w.put(256, width);
    w.put('A', width);
    unsigned next = 258;  // the reader's next entry, once a code follows the first
    // Each code is the very entry the reader is about to define: the previous run plus its own
    // first byte. So 258 means AA and 259 means AAA, one byte longer every time.
    for (unsigned code = 258; code < 4094; ++code) {
      w.put(code, width);
      ++next;
      // Here next follows the reader's table, one behind the count in lzw_encoded, hence the + 1.
      // After code 510 next is 511, and code 511 goes out in 10 bits.
      if (next + 1 >= (1u << width) && width < 12) ++width;
    }
  }
  // The codes from 2047 on are 12 bits wide, so the end code is too.
  w.put(257, 12);
  return w.finish();
}

std::string run_length_encoded(std::string_view data) {
  std::string out;
  // Writes literal runs only, so the result is longer than the data. The length byte is one less
  // than the run: 128 bytes are announced by 127, the highest value for a literal run. The byte
  // 128 at the end closes the data.
  for (std::size_t at = 0; at < data.size(); at += 128) {
    const std::string_view run = data.substr(at, 128);
    out += static_cast<char>(run.size() - 1);
    out += run;
  }
  return out + '\x80';
}

std::string hex_encoded(std::string_view data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : data) {
    // The cast matters for bytes above 127: a negative char would give a negative index into the
    // digits.
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
    if (out.size() % 64 == 0) out += '\n';
  }
  return out + '>';
}

std::string ascii85_encoded(std::string_view data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 4) {
    const std::string_view group = data.substr(at, 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // A last group of fewer than four bytes is filled up with zero bytes for the calculation.
      value = (value << 8) | (i < group.size() ? static_cast<unsigned char>(group[i]) : 0);
    }
    // The short form z stands for four zero bytes, so a shorter group of zeros must be written out
    // in digits.
    if (value == 0 && group.size() == 4) {
      out += 'z';
      continue;
    }
    char digits[5];
    // The remainders come out lowest digit first, so the array is filled from its end.
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    // A group of n bytes is written as n + 1 digits, which tells the decoder how many bytes to
    // keep. The single byte "a" gives "@/", and a full group gives all five.
    out.append(digits, group.size() + 1);
  }
  return out + "~>";
}

void expect_cases(
    const std::vector<std::tuple<std::string, std::string, std::string, Result>>& cases) {
  for (const auto& [name, bytes, extension, expected] : cases) {
    const Result got = documents::extract(bytes, extension);
    // Stops at the first row where one side has a value and the other an error, since the code
    // below reads the same side of both. The assertion leaves only this function; the calling test
    // goes on.
    ASSERT_EQ(got.has_value(), expected.has_value()) << name;
    if (got) {
      EXPECT_EQ(got->text, expected->text) << name;
      EXPECT_EQ(got->truncated, expected->truncated) << name;
    } else {
      EXPECT_EQ(got.error(), expected.error()) << name;
    }
  }
}

// This and error() below both give a Result, so one table can mix texts and failures.
Result text(std::string value, bool truncated = false) {
  return DocumentText{std::move(value), truncated};
}
Result error(DocumentError value) {
  return std::unexpected(value);
}

TEST(DocumentsExtract, KindsAndPlainText) {
  // The last letter takes two bytes, 65,537 in all, so the limit of 65,536 falls inside it. The
  // expected text drops the whole letter and ends at 65,535.
  const std::string letter_at_limit = std::string(65535, 'a') + "ж";
  // Strings with zero bytes inside carry an explicit length, or they would end at the first one.
  // Literals are split after \xFF where a letter such as b follows, as it would be read as another
  // hex digit. The Kelvin sign makes the extension "kt". The last row expects TooLarge for an
  // unsupported kind, so the size check has to come before the look at the extension.
  expect_cases({
      {"upper-case extension", "hello", "TXT", text("hello")},
      {"mixed-case extension", "hello", "Txt", text("hello")},
      {"Kelvin sign lower-cases to k", "x", "\u212At", text("x")},
      {"empty extension", "x", "", error(DocumentError::Unsupported)},
      {"doc", "x", "doc", error(DocumentError::Unsupported)},
      {"xls", "x", "xls", error(DocumentError::Unsupported)},
      {"ppt", "x", "ppt", error(DocumentError::Unsupported)},
      {"rtf", "x", "rtf", error(DocumentError::Unsupported)},
      {"empty text", "", "md", text("")},
      {"byte-order mark alone", "\xFF\xFE", "txt", text("")},
      {"UTF-16 odd length",
       "\xFF\xFE"
       "a",
       "txt", error(DocumentError::Unreadable)},
      {"UTF-16 little-endian", std::string("\xFF\xFEh\0\x36\x04", 6), "txt", text("hж")},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "txt", text("h😀")},
      {"unpaired high surrogate", std::string("\xFF\xFE\x3D\xD8h\0", 6), "txt",
       error(DocumentError::Unreadable)},
      {"lone low surrogate", std::string("\xFF\xFE\x00\xDE", 4), "txt",
       error(DocumentError::Unreadable)},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFx", "csv", text("x")},
      {"invalid UTF-8",
       "a\xFF"
       "b",
       "txt", error(DocumentError::Unreadable)},
      {"invalid UTF-8 in HTML",
       "<p>a\xFF"
       "b</p>",
       "html",
       text("a\uFFFD"
            "b")},
      {"HTML page text", "<nav>n</nav><main><p>a <b>b</b></p></main>", "HTM", text("a b")},
      {"long text", std::string(70000, 'a'), "log", text(std::string(65536, 'a'), true)},
      {"letter across the limit", letter_at_limit, "txt", text(std::string(65535, 'a'), true)},
      {"input at the limit", std::string(8388608, 'a'), "txt", text(std::string(65536, 'a'), true)},
      {"input over the limit", std::string(8388609, 'a'), "txt", error(DocumentError::TooLarge)},
      {"input over the limit, unsupported", std::string(8388609, 'a'), "doc",
       error(DocumentError::TooLarge)},
  });
}

// Every letter case of every known extension reads as the extension
// written in lower case.
TEST(DocumentsExtract, ExtensionsInAnyCase) {
  const std::vector<std::string> extensions = {
      "c",   "h",    "md",  "rs",   "py",   "js",   "ts",   "go",   "kt",   "cs",   "txt",
      "csv", "jsx",  "tsx", "cpp",  "yml",  "log",  "json", "java", "toml", "yaml", "swift",
      "htm", "html", "pdf", "docx", "xlsx", "pptx", "odt",  "ods",  "odp",  "doc",  "xls"};
  std::vector<std::tuple<std::string, std::string, std::string, Result>> cases;
  for (const std::string& lower : extensions) {
    // The expected result is whatever the lower-case form gives, so this test shows that case
    // makes no difference, not that the result itself is right.
    const Result expected = documents::extract("x", lower);
    // Bit i of the mask puts letter i in upper case: for "md" the masks 1, 2 and 3 give Md, mD and
    // MD. Mask 0 is the lower-case form and is left out.
    for (unsigned mask = 1; mask < (1U << lower.size()); ++mask) {
      std::string cased = lower;
      for (std::size_t i = 0; i < cased.size(); ++i) {
        // Holds for the letters a to z only; an extension with a digit in the list would turn into
        // other characters.
        if ((mask >> i & 1U) != 0) cased[i] = static_cast<char>(cased[i] - 'a' + 'A');
      }
      cases.emplace_back(cased, "x", cased, expected);
    }
  }
  expect_cases(cases);
}

TEST(DocumentsExtract, WordProcessing) {
  const std::string two_paragraphs =
      "<?xml version=\"1.0\"?><w:document><w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>World</w:t></w:r></w:p></w:body></w:document>";
  // Two ways past the member limit of 8,388,608 bytes: here the data is one byte too long but
  // declares 100, and below a tiny member declares one byte too many. Both must be refused.
  std::string larger_than_declared = zip_of({{"word/document.xml", std::string(8388609, 'a')}});
  declare_size(larger_than_declared, 100);
  std::string declared_too_large = zip_of({{"word/document.xml", "<w:t>x</w:t>"}});
  declare_size(declared_too_large, 8388609);
  std::string bad_crc = zip_of({{"word/document.xml", two_paragraphs}});
  bad_crc[bad_crc.find("PK\x01\x02") + 16] ^= 1;  // the CRC-32 in the directory
  std::vector<Member> crowded = {{"word/document.xml", "<w:t>x</w:t>"}};
  // With the document itself this makes 4097 entries, one over the limit. Removing one later gives
  // 4096, which must still read.
  for (int i = 0; i < 4096; ++i) crowded.push_back({"e" + std::to_string(i), ""});
  // Texts are compared exactly, so the number of spaces left by the tags, trailing ones included,
  // is part of what is checked.
  expect_cases({
      {"two paragraphs", zip_of({{"word/document.xml", two_paragraphs}}), "docx",
       text("Hello     World    ")},
      {"deleted text and field codes count",
       zip_of({{"word/document.xml",
                "<w:p><w:del><w:r><w:delText>old</w:delText></w:r></w:del>"
                "<w:r><w:instrText>PAGE</w:instrText></w:r></w:p>"}}),
       "docx", text("old PAGE  ")},
      {"no document member", zip_of({{"word/other.xml", "x"}}), "docx",
       error(DocumentError::Unreadable)},
      {"encrypted member", zip_of({{"word/document.xml", two_paragraphs, true}}), "docx",
       error(DocumentError::Unreadable)},
      {"checksum mismatch", bad_crc, "docx", error(DocumentError::Unreadable)},
      {"invalid UTF-8 member", zip_of({{"word/document.xml", "a\xFF"}}), "docx",
       error(DocumentError::Unreadable)},
      {"larger than declared", larger_than_declared, "docx", error(DocumentError::TooLarge)},
      {"declared too large", declared_too_large, "docx", error(DocumentError::TooLarge)},
      {"4097 entries", zip_of(crowded), "docx", error(DocumentError::TooLarge)},
      {"not an archive", "PK not really", "docx", error(DocumentError::Unreadable)},
  });
  crowded.pop_back();
  expect_cases({{"4096 entries", zip_of(crowded), "docx", text("x  ")}});
}

// A member reads whole whatever size its archive declares for it, up to
// the member limit, and a damaged one fails however far it reads.
TEST(DocumentsExtract, MemberSizes) {
  // The text after the comment shows that the member was read to its end.
  const std::string long_member =
      "<w:t>x</w:t><!--" + std::string(200'000, 'a') + "--><w:t>y</w:t>";
  // Takes the archive by value, so the shared originals stay intact for the other rows.
  const auto declared = [](std::string archive, std::uint32_t size) {
    declare_size(archive, size);
    return archive;
  };
  const auto damaged = [](std::string archive) {
    archive[archive.find("PK\x01\x02") + 16] ^= 1;  // the CRC-32 in the directory
    return archive;
  };
  // 8,388,608 bytes that end in one invalid for UTF-8. The expected Unreadable, instead of
  // TooLarge, shows that a member of exactly the limit is accepted and read to its last byte.
  const std::string at_limit = std::string(8388607, 'a') + "\xFF";
  // One byte more, so the size must be refused before the bad byte matters.
  const std::string over_limit = 'a' + at_limit;
  const std::string short_member = zip_of({{"word/document.xml", "<w:t>x</w:t>"}});
  const std::string long_archive = zip_of({{"word/document.xml", long_member}});
  // The undamaged short and long members must give the same text under every declared size. The
  // damaged ones have a wrong checksum and must fail even when the false size is larger or smaller
  // than the data.
  expect_cases({
      {"short, as declared", short_member, "docx", text("x  ")},
      {"short, declared empty", declared(short_member, 0), "docx", text("x  ")},
      {"short, declared larger", declared(short_member, 5'000'000), "docx", text("x  ")},
      {"long, as declared", long_archive, "docx", text("x   y  ")},
      {"long, declared shorter", declared(long_archive, 100), "docx", text("x   y  ")},
      {"long, declared empty", declared(long_archive, 0), "docx", text("x   y  ")},
      {"long, declared longer", declared(long_archive, 300'000), "docx", text("x   y  ")},
      {"damaged short", damaged(short_member), "docx", error(DocumentError::Unreadable)},
      {"damaged short, declared larger", damaged(declared(short_member, 100'000)), "docx",
       error(DocumentError::Unreadable)},
      {"damaged long", damaged(long_archive), "docx", error(DocumentError::Unreadable)},
      {"damaged long, declared shorter", damaged(declared(long_archive, 70'000)), "docx",
       error(DocumentError::Unreadable)},
      {"at the member limit", zip_of({{"word/document.xml", at_limit}}), "docx",
       error(DocumentError::Unreadable)},
      {"past the member limit", zip_of({{"word/document.xml", over_limit}}), "docx",
       error(DocumentError::TooLarge)},
      {"past the member limit, declared at it",
       declared(zip_of({{"word/document.xml", over_limit}}), 8388608), "docx",
       error(DocumentError::TooLarge)},
  });
}

TEST(DocumentsExtract, Spreadsheets) {
  // Cells refer to these by position from 0: Name, bc, x, Third. The second is split into two
  // runs, which must be joined without a space.
  const std::string shared =
      "<sst><si><t>Name</t></si><si><r><t>b</t></r><r><t>c</t></r></si><si><t>x</t></si>"
      "<si><t>Third</t></si></sst>";
  // The styles member holds text as well, so any row would show it if it were gathered by mistake.
  auto workbook = [&](std::string sheet) {
    return zip_of({{"xl/worksheets/sheet1.xml",
                    "<worksheet><sheetData>" + sheet + "</sheetData></worksheet>"},
                   {"xl/sharedStrings.xml", shared},
                   {"xl/styles.xml", "<styleSheet>ignored</styleSheet>"}});
  };
  std::string many_cells;
  // 70 cells of 1000 letters and a space make 70,070 bytes, past the text limit of 65,536. The
  // expected text is built the same way below and cut there.
  for (int i = 0; i < 70; ++i)
    many_cells += "<c t=\"str\"><v>" + std::string(1000, 'x') + "</v></c>";
  std::string gathered;
  for (int i = 0; i < 70; ++i) gathered += std::string(1000, 'x') + " ";
  // The member after the limit would not read; gathering has stopped.
  const std::string stops_early =
      zip_of({{"xl/worksheets/sheet1.xml", many_cells}, {"xl/worksheets/sheet2.xml", "\xFF"}});
  // In the self-closed row the first cell stays open around the second: it reads the bare 3, and
  // the inner cell then reads shared string 3, Third. The value +1 counts as index 1. A bad index
  // gives empty text, so the four bad cells leave just their four spaces.
  expect_cases({
      {"shared string and number",
       workbook("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>42</v></c></row>"), "xlsx",
       text("Name 42 ")},
      {"rich shared string, upper-case kind", workbook("<c t=\"s\"><v>+1</v></c>"), "XLSX",
       text("bc ")},
      {"self-closed cell encloses the next",
       workbook("<row><c r=\"A1\" s=\"1\"/><c r=\"B1\" t=\"s\"><v>3</v></c></row>"), "xlsx",
       text("3 Third ")},
      {"index out of range or not a number",
       workbook("<c t=\"s\"><v>9</v></c><c t=\"s\"><v>a</v></c><c t=\"s\"><v> 1</v></c>"
                "<c t=\"s\"><v>99999999999999999999999</v></c>"),
       "xlsx", text("    ")},
      {"inline string and boolean",
       workbook("<c t=\"inlineStr\"><is><t>inline</t></is></c><c t=\"b\"><v>1</v></c>"), "xlsx",
       text("inline 1 ")},
      {"prefixed cells", workbook("<x:c><x:v>7</x:v></x:c>"), "xlsx", text("")},
      {"no worksheets", zip_of({{"xl/workbook.xml", "<workbook>w</workbook>"}}), "xlsx", text("")},
      {"gathering stops at the limit", stops_early, "xlsx", text(gathered.substr(0, 65536), true)},
      {"declared sizes summed over the limit",
       [&] {
         // Each member declares 4,194,305 bytes, well inside the limit for one, but together they
         // make 8,388,610, two over 8,388,608.
         std::string archive = zip_of(
             {{"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", "<c><v>1</v></c>"}});
         declare_size(archive, 4194305);
         return archive;
       }(),
       "xlsx", error(DocumentError::TooLarge)},
  });
}

// Members parsed as markup are refused when nested past the parser's
// limit; a sheet's rows close the self-closed cells they hold.
TEST(DocumentsExtract, DeepMarkupIsUnreadable) {
  const auto times = [](std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  const std::string deep = times("<div>", 100'000) + "x";
  std::string rows;
  for (int row = 0; row < 1000; ++row) {
    // Ten self-closed cells nest around the eleventh in every row. Were they not closed at the
    // row's end, 10,000 would be open after 1000 rows and the sheet would count as too deep.
    rows += "<row>" + times("<c s=\"1\"/>", 10) + "<c><v>" + std::to_string(row) + "</v></c></row>";
  }
  std::string numbers;
  // Each self-closed cell holds the row's later cells, so each reads the
  // row's number.
  for (int row = 0; row < 1000; ++row) numbers += times(std::to_string(row) + " ", 11);
  // The deep inputs only open tags and never close them. There is one for each way of reading
  // markup, so a depth limit missing in a single kind shows up.
  expect_cases({
      {"deep page", deep, "html", error(DocumentError::Unreadable)},
      {"deep word document", zip_of({{"word/document.xml", times("<w:p>", 100'000)}}), "docx",
       error(DocumentError::Unreadable)},
      {"deep sheet", zip_of({{"xl/worksheets/sheet1.xml", times("<c>", 100'000)}}), "xlsx",
       error(DocumentError::Unreadable)},
      {"deep slide", zip_of({{"ppt/slides/slide1.xml", times("<a:p>", 100'000)}}), "pptx",
       error(DocumentError::Unreadable)},
      {"rows of self-closed cells",
       zip_of({{"xl/worksheets/sheet1.xml", "<sheetData>" + rows + "</sheetData>"}}), "xlsx",
       text(numbers)},
  });
}

TEST(DocumentsExtract, PresentationsAndOpenDocument) {
  std::vector<Member> slides;
  // Twelve slides are enough to tell order by name from order by number, as slide10 sorts before
  // slide2.
  for (int i = 1; i <= 12; ++i) {
    slides.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml",
                      "<p:sld><a:t>" + std::to_string(i) + "</a:t></p:sld>"});
  }
  // This member and the notes below contain text that must stay out of the result, though their
  // paths resemble those of the slides.
  slides.push_back({"ppt/slides/_rels/slide1.xml.rels", "<r>rel</r>"});
  slides.push_back({"ppt/notesSlides/notesSlide1.xml", "<n>note</n>"});
  // An OpenDocument archive without content.xml is expected to give empty text, unlike a docx
  // without its document member, which is Unreadable.
  expect_cases({
      {"slides in lexical order", zip_of(slides), "pptx", text("1 10 11 12 2 3 4 5 6 7 8 9 ")},
      {"content of a text document",
       zip_of({{"content.xml",
                "<?xml version=\"1.0\"?>\n<office:text><text:p>One "
                "<text:span>two</text:span></text:p></office:text>"},
               {"styles.xml", "<s>style</s>"}}),
       "odt", text("\n One  two ")},
      {"no content member", zip_of({{"meta.xml", "<m>x</m>"}}), "ods", text("")},
      {"encrypted content", zip_of({{"content.xml", "<p>x</p>", true}}), "odp",
       error(DocumentError::Unreadable)},
  });
}

TEST(DocumentsExtract, Pdf) {
  // Exactly the budget for inflated data, and below it one byte more. Such uniform data deflates
  // to a few kilobytes, so the PDF itself stays far under the input limit.
  const std::string eight_mib(8388608, '\0');
  const std::string over = eight_mib + '\0';
  const std::string five_mib(5 * 1024 * 1024, 'z');
  const std::string not_zlib = "\x89PNG\r\n\x1A\n not a zlib stream at all";
  // The extra stream claims to be deflated but is not. As the page does not use it, the page's
  // text must still be read.
  const Result readable = documents::extract(pdf_of("Hello PDF", {not_zlib}), "pdf");
  ASSERT_TRUE(readable.has_value());
  EXPECT_NE(readable->text.find("Hello PDF"), std::string::npos) << readable->text;
  EXPECT_FALSE(readable->truncated);

  // Each document reads as it would alone, whatever was read before it.
  for (const std::string_view words : {"First", "Second", "First"}) {
    const Result got = documents::extract(pdf_of(words), "pdf");
    ASSERT_TRUE(got.has_value()) << words;
    EXPECT_NE(got->text.find(words), std::string::npos) << got->text;
    EXPECT_EQ(got->text.find(words == "First" ? "Second" : "First"), std::string::npos)
        << got->text;
  }

  // The full 8 MiB must pass. The page content comes on top of it but is stored without a filter,
  // so the test also expects that it does not use up the budget.
  const Result at_budget = documents::extract(pdf_of("Fits", {deflated(eight_mib)}), "PDF");
  ASSERT_TRUE(at_budget.has_value());
  EXPECT_NE(at_budget->text.find("Fits"), std::string::npos);

  // Neither 5 MiB stream passes the limit alone; their sum of 10 MiB does, so the budget has to be
  // shared by the whole file.
  expect_cases({
      {"one stream inflating past 8 MiB", pdf_of("x", {deflated(over)}), "pdf",
       error(DocumentError::TooLarge)},
      {"streams past 8 MiB together", pdf_of("x", {deflated(five_mib), deflated(five_mib)}), "pdf",
       error(DocumentError::TooLarge)},
      {"damaged file", "%PDF-1.4\nnothing here\n", "pdf", error(DocumentError::Unreadable)},
      {"not a PDF", "hello", "pdf", error(DocumentError::Unreadable)},
  });
}

// Each filter decodes what its encoder wrote, and the text extractor reads
// the page through the same filters: the guard counts what the extractor
// would decode.
TEST(DocumentsExtract, PdfFiltersDecodeAsTheExtractorReadsThem) {
  namespace pdf = documents::pdf;
  std::string long_words;
  // 7919 and 1000 share no factor, so the numbers do not repeat within the first thousand words.
  // Over 6000 bytes of such text take LZW past its nine-bit codes, so the change of width is
  // tested as well.
  for (int i = 0; long_words.size() < 6000; ++i) long_words += "word" + std::to_string(i * 7919 % 1000) + " ";
  const std::string content = page_content(long_words);
  const std::string flate = deflated(content);
  struct Case {
    std::string name;
    PdfStream stream;
  };
  // Filters in an array are applied from left to right when decoding, so the encoders are nested
  // the other way: for hex of flate the data is deflated first and then written as hex. The short
  // names must work like the full ones.
  const std::vector<Case> cases = {
      {"lzw", {"/LZWDecode", lzw_encoded(content)}},
      {"lzw abbreviated", {"/LZW", lzw_encoded(content)}},
      {"run length", {"/RunLengthDecode", run_length_encoded(content)}},
      {"hex", {"/ASCIIHexDecode", hex_encoded(content)}},
      {"ascii85", {"/ASCII85Decode", ascii85_encoded(content)}},
      {"hex of flate", {"[/ASCIIHexDecode /FlateDecode]", hex_encoded(flate)}},
      {"ascii85 of lzw", {"[/A85 /LZW]", ascii85_encoded(lzw_encoded(content))}},
  };
  // The last argument caps the decoded size; 1 << 20, or 1,048,576 bytes, is far above this
  // content.
  EXPECT_EQ(pdf::decode(pdf::Filter::Lzw, lzw_encoded(content), 1 << 20), content);
  EXPECT_EQ(pdf::decode(pdf::Filter::RunLength, run_length_encoded(content), 1 << 20), content);
  EXPECT_EQ(pdf::decode(pdf::Filter::AsciiHex, hex_encoded(content), 1 << 20), content);
  EXPECT_EQ(pdf::decode(pdf::Filter::Ascii85, ascii85_encoded(content), 1 << 20), content);
  // The codes 65, 258 ... 4093 stand for runs of 1, 2 ... 3837 bytes.
  EXPECT_EQ(pdf::decode(pdf::Filter::Lzw, lzw_bomb(1), 1 << 24).size(), 3837u * 3838 / 2);
  for (const auto& [name, stream] : cases) {
    const Result got = documents::extract(pdf_of_streams(stream), "pdf");
    ASSERT_TRUE(got.has_value()) << name;
    // Looks for the first two words: 0 gives word0, and 1 gives 7919 % 1000, which is 919.
    EXPECT_NE(got->text.find("word0 word919"), std::string::npos) << name << ": " << got->text.substr(0, 80);
  }

  // The same filters past the budget, alone and in chains, and a filter
  // named through a reference to another object.
  const std::string nine_mib(9 * 1024 * 1024, 'q');
  std::string rle_bomb;
  // A length byte above 128 repeats the next byte 257 minus that many times: 0x81 is 129, which
  // gives 128. With 80,000 pairs that is 10,240,000 bytes from 160,000.
  for (int i = 0; i < 80000; ++i) rle_bomb += "\x81q";  // 128 bytes from every two
  const std::string lzw_nine_mib = lzw_bomb(2);
  // The oversized streams are not used by the page, whose own text is tiny, and still the file
  // must be refused. In the last row the filter's name is in object 9, added after the end of the
  // file built here; the builder uses the numbers 1 to 6, so 9 is free.
  expect_cases({
      {"lzw past 8 MiB", pdf_of_streams({"", page_content("x")}, {{"/LZWDecode", lzw_nine_mib}}),
       "pdf", error(DocumentError::TooLarge)},
      {"run length past 8 MiB",
       pdf_of_streams({"", page_content("x")}, {{"/RunLengthDecode", rle_bomb}}), "pdf",
       error(DocumentError::TooLarge)},
      {"hex of flate past 8 MiB",
       pdf_of_streams({"", page_content("x")},
                      {{"[/ASCIIHexDecode /FlateDecode]", hex_encoded(deflated(nine_mib))}}),
       "pdf", error(DocumentError::TooLarge)},
      {"ascii85 of run length past 8 MiB",
       pdf_of_streams({"", page_content("x")},
                      {{"[/A85 /RL]", ascii85_encoded(rle_bomb)}}),
       "pdf", error(DocumentError::TooLarge)},
      {"flate named by reference",
       pdf_of_streams({"", page_content("x")}, {{"9 0 R", deflated(nine_mib)}}) +
           "9 0 obj\n/FlateDecode\nendobj\n",
       "pdf", error(DocumentError::TooLarge)},
  });
}

}  // namespace documents_test
