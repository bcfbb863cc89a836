// A canonical text dump of what a model hands back, the same bytes on every
// platform for the same results: each double as the 16 hex digits of its
// bits, integers in decimal, texts with every byte outside printable ASCII
// (and the backslash) as \xHH. Formed without the C runtime's number
// formatting, so that two dumps differ exactly where the results do.
#ifndef CORVANE_TESTS_PORTABLE_CASE_DUMP_H
#define CORVANE_TESTS_PORTABLE_CASE_DUMP_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace corvane::portable {

class CaseDump {
 public:
  // Texts longer than this are dumped as their length, a 64-bit FNV-1a hash
  // of all their bytes, and their first and last kTextEnds bytes.
  static constexpr std::size_t kTextWhole = 16384;
  static constexpr std::size_t kTextEnds = 256;

  void Case(const std::string& label) {
    out_ += "case ";
    Escaped(label.data(), label.size());
    out_ += '\n';
    ++cases_;
  }

  void Integer(const char* name, long long value) {
    out_ += name;
    out_ += ' ';
    out_ += Decimal(value);
    out_ += '\n';
  }

  void Real(const char* name, double value) {
    out_ += name;
    out_ += ' ';
    out_ += Bits(value);
    out_ += '\n';
  }

  // count samples, four to a line.
  void Samples(const char* name, const double* samples, std::size_t count) {
    out_ += name;
    out_ += ' ';
    out_ += Decimal(static_cast<long long>(count));
    for (std::size_t k = 0; k < count; ++k) {
      out_ += k % 4 == 0 ? '\n' : ' ';
      out_ += Bits(samples[k]);
    }
    out_ += '\n';
  }

  // A text handed out by the model; null is dumped as "(null)".
  void Text(const char* name, const char* text) {
    out_ += name;
    if (text == nullptr) {
      out_ += " (null)\n";
      return;
    }
    const std::size_t length = std::strlen(text);
    out_ += " length ";
    out_ += Decimal(static_cast<long long>(length));
    if (length <= kTextWhole) {
      out_ += " \"";
      Escaped(text, length);
    } else {
      out_ += " fnv1a64 ";
      out_ += Hex(Fnv1a(text, length));
      out_ += " head \"";
      Escaped(text, kTextEnds);
      out_ += "\" tail \"";
      Escaped(text + length - kTextEnds, kTextEnds);
    }
    out_ += "\"\n";
  }

  int cases() const { return cases_; }

  // Writes the dump and a closing line with the number of cases; false on a
  // write failure.
  bool Write(const char* path) const {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const std::string closing = "cases " + Decimal(cases_) + "\n";
    const bool ok = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size() &&
                    std::fwrite(closing.data(), 1, closing.size(), f) == closing.size();
    return std::fclose(f) == 0 && ok;
  }

  static std::string Hex(std::uint64_t v) {
    char digits[17];
    for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = "0123456789abcdef"[v & 15u];
    digits[16] = '\0';
    return digits;
  }

  static std::string Bits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Hex(bits);
  }

  static std::string Decimal(long long value) {
    const bool negative = value < 0;
    // The magnitude as unsigned, so that LLONG_MIN has one too.
    unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
      magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
  }

 private:
  static std::uint64_t Fnv1a(const char* text, std::size_t length) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < length; ++i) {
      h ^= static_cast<unsigned char>(text[i]);
      h *= 0x100000001b3ull;
    }
    return h;
  }

  void Escaped(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c < 0x7f && c != '\\') {
        out_ += static_cast<char>(c);
      } else {
        out_ += "\\x";
        out_ += "0123456789abcdef"[c >> 4];
        out_ += "0123456789abcdef"[c & 15u];
      }
    }
  }

  std::string out_;
  int cases_ = 0;
};

}  // namespace corvane::portable

#endif  // CORVANE_TESTS_PORTABLE_CASE_DUMP_H
