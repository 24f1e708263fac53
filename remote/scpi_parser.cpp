#include "remote/scpi_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

namespace remote {

namespace {

bool IsSpace(char c) {
    // Carriage returns end lines from some clients: white space, as tabs are.
    return c == ' ' || c == '\t' || c == '\r';
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsAlpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a well-formed number that a double cannot hold: ±infinity when its order of
// magnitude is above 0 (the place of its first non-zero digit from the point, plus its
// exponent), else 0 (it underflowed).
double OutOfRange(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    const size_t e = text.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool down = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (r.ec != std::errc()) exponent = 1'000'000'000;  // far beyond any mantissa's length
        if (down) exponent = -exponent;
        text = text.substr(0, e);
    }
    const size_t point = std::min(text.find('.'), text.size());
    const size_t first = text.find_first_of("123456789");
    if (first == std::string_view::npos) return 0.0;
    const long long order = first < point ? (long long)(point - first) : -(long long)(first - point - 1);
    const double v = order + exponent > 0 ? HUGE_VAL : 0.0;
    return negative ? -v : v;
}

// Reads one unit's text; errors as SCPI codes.
class UnitReader {
public:
    explicit UnitReader(std::string_view text) : s_(text) {}

    TProgramUnit Read() {
        TProgramUnit u;
        SkipSpace();
        if (At(':')) {
            u.Absolute = true;
            ++i_;
        }
        if (At('*')) {
            if (u.Absolute) return Fail(u, -102);
            u.Common = true;
            ++i_;
            std::string m = Word();
            if (m.empty()) return Fail(u, -102);
            u.Mnemonics.push_back(std::move(m));
        } else {
            for (;;) {
                std::string m = Word();
                if (m.empty()) return Fail(u, i_ >= s_.size() && u.Mnemonics.empty() && !u.Absolute ? 0 : -102);
                u.Mnemonics.push_back(std::move(m));
                if (!At(':')) break;
                ++i_;
            }
        }
        if (At('?')) {
            u.Query = true;
            ++i_;
        }
        if (i_ < s_.size() && !IsSpace(s_[i_])) return Fail(u, -102);
        SkipSpace();
        if (i_ >= s_.size()) return u;
        for (;;) {
            TParameter p;
            if (int e = Parameter(&p); e != 0) return Fail(u, e);
            u.Parameters.push_back(std::move(p));
            SkipSpace();
            if (i_ >= s_.size()) break;
            if (!At(',')) return Fail(u, -102);
            ++i_;
            SkipSpace();
            if (i_ >= s_.size()) return Fail(u, -102);  // a comma with nothing after it
        }
        return u;
    }

private:
    static TProgramUnit& Fail(TProgramUnit& u, int code) {
        u.Error = code;
        return u;
    }
    bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void SkipSpace() {
        while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    }
    // Letters, then letters, digits and '_'; upper case.
    std::string Word() {
        std::string w;
        if (i_ >= s_.size() || !IsAlpha(s_[i_])) return w;
        while (i_ < s_.size() && (IsAlpha(s_[i_]) || IsDigit(s_[i_]) || s_[i_] == '_')) w += Upper(s_[i_++]);
        return w;
    }

    int Parameter(TParameter* p) {
        const char c = s_[i_];
        if (c == '"' || c == '\'') {
            p->Kind = TParameter::TKind::String;
            ++i_;
            for (;;) {
                if (i_ >= s_.size()) return -102;  // unterminated
                if (s_[i_] == c) {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {  // a doubled quote stands for one
                        p->Text += c;
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    return 0;
                }
                p->Text += s_[i_++];
            }
        }
        if (c == '#') return Block(p);
        if (IsAlpha(c)) {
            p->Kind = TParameter::TKind::Character;
            p->Text = Word();
            return 0;
        }
        // A sign before a word ("-INF") is the word's: read as "INF" is, never a broken number.
        if ((c == '+' || c == '-') && i_ + 1 < s_.size() && IsAlpha(s_[i_ + 1])) {
            p->Kind = TParameter::TKind::Character;
            ++i_;
            p->Text = std::string(1, c) + Word();
            return 0;
        }
        if (IsDigit(c) || c == '+' || c == '-' || c == '.') return Number(p);
        return -102;
    }

    int Block(TParameter* p) {
        p->Kind = TParameter::TKind::Block;
        ++i_;
        if (i_ >= s_.size() || !IsDigit(s_[i_])) return -102;
        const int n = s_[i_++] - '0';
        if (n == 0) {  // indefinite: up to the end of the message
            p->Text.assign(s_.substr(i_));
            i_ = s_.size();
            return 0;
        }
        if (s_.size() - i_ < size_t(n)) return -102;
        uint64_t len = 0;
        for (int k = 0; k < n; ++k) {
            if (!IsDigit(s_[i_])) return -102;
            len = len * 10 + uint64_t(s_[i_++] - '0');
        }
        if (s_.size() - i_ < len) return -102;
        p->Text.assign(s_.substr(i_, len));
        i_ += len;
        return 0;
    }

    int Number(TParameter* p) {
        p->Kind = TParameter::TKind::Number;
        const size_t start = i_;
        if (At('+') || At('-')) ++i_;
        size_t digits = 0;
        while (i_ < s_.size() && IsDigit(s_[i_])) ++i_, ++digits;
        if (At('.')) {
            ++i_;
            while (i_ < s_.size() && IsDigit(s_[i_])) ++i_, ++digits;
        }
        if (digits == 0) return -102;
        // An exponent: 'E' followed by a digit or a sign; "1 MV" or "1MS" are suffixes.
        if (i_ < s_.size() && Upper(s_[i_]) == 'E') {
            size_t j = i_ + 1;
            if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
            if (j < s_.size() && IsDigit(s_[j])) {
                i_ = j;
                while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
            }
        }
        std::string text(s_.substr(start, i_ - start));
        if (text[0] == '+') text.erase(0, 1);
        const auto r = std::from_chars(text.data(), text.data() + text.size(), p->Value);
        if (r.ptr != text.data() + text.size()) return -102;
        // Well formed but beyond a double ("1E309", 400 digits): infinite, which the command
        // refuses as out of range; below the smallest, 0.
        if (r.ec == std::errc::result_out_of_range) p->Value = OutOfRange(text);
        else if (r.ec != std::errc()) return -102;
        SkipSpace();
        if (i_ < s_.size() && IsAlpha(s_[i_])) p->Suffix = Word();
        return 0;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// Splits at ';' outside quotes and blocks.
std::vector<std::string_view> SplitUnits(std::string_view m) {
    std::vector<std::string_view> units;
    size_t start = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (c == '"' || c == '\'') {
            const size_t close = m.find(c, i + 1);
            if (close == std::string_view::npos) break;  // unterminated: the unit reader says so
            i = close;
        } else if (c == '#' && i + 1 < m.size() && m[i + 1] >= '1' && m[i + 1] <= '9') {
            const size_t n = size_t(m[i + 1] - '0');
            if (i + 2 + n > m.size()) break;
            uint64_t len = 0;
            bool ok = true;
            for (size_t k = 0; k < n; ++k) {
                const char d = m[i + 2 + k];
                if (!IsDigit(d)) ok = false;
                len = len * 10 + uint64_t(d - '0');
            }
            if (!ok) continue;
            if (len > m.size()) break;
            i = std::min(m.size(), i + 2 + n + len) - 1;
        } else if (c == ';') {
            units.push_back(m.substr(start, i - start));
            start = i + 1;
        }
    }
    units.push_back(m.substr(start));
    return units;
}

}  // namespace

void TMessageFramer::Scan(char c) {
    switch (state_) {
        case TState::Plain:
            if (c == '"' || c == '\'') {
                state_ = TState::Quoted;
                quote_ = c;
            } else if (c == '#') {
                state_ = TState::BlockDigits;
            }
            break;
        case TState::Quoted:
            if (c == quote_) state_ = TState::Plain;  // a doubled quote reopens at once
            break;
        case TState::BlockDigits:
            if (c >= '1' && c <= '9') {
                digitsLeft_ = c - '0';
                blockLeft_ = 0;
                state_ = TState::BlockLengthDigits;
            } else {
                state_ = TState::Plain;  // #0 (up to the newline) or #H.. and the like
            }
            break;
        case TState::BlockLengthDigits:
            if (!IsDigit(c)) {
                state_ = TState::Plain;  // malformed: the unit reader reports it
                break;
            }
            blockLeft_ = blockLeft_ * 10 + uint64_t(c - '0');
            if (--digitsLeft_ == 0) state_ = blockLeft_ > 0 ? TState::BlockData : TState::Plain;
            break;
        case TState::BlockData:
            if (--blockLeft_ == 0) state_ = TState::Plain;
            break;
    }
}

void TMessageFramer::Feed(std::string_view bytes, const std::function<void(std::string_view)>& message,
                          const std::function<void()>& overflow) {
    for (const char c : bytes) {
        if (discarding_) {
            if (c == '\n') discarding_ = false;
            continue;
        }
        // A newline ends the message unless it is a byte of a block: in a quoted string too, so
        // that a quote left open costs one message, not all those after it.
        if (c == '\n' && state_ != TState::BlockData) {
            message(buffer_);
            buffer_.clear();
            state_ = TState::Plain;
            continue;
        }
        Scan(c);
        buffer_ += c;
        if (buffer_.size() > kMaxMessageBytes) {
            buffer_.clear();
            buffer_.shrink_to_fit();
            state_ = TState::Plain;
            discarding_ = true;
            overflow();
        }
    }
}

std::vector<TProgramUnit> ParseMessage(std::string_view message) {
    std::vector<TProgramUnit> units;
    // Trailing white space ends nothing; an empty message is no command.
    while (!message.empty() && IsSpace(message.back())) message.remove_suffix(1);
    if (message.empty()) return units;
    for (std::string_view text : SplitUnits(message)) {
        TProgramUnit u = UnitReader(text).Read();
        if (u.Mnemonics.empty() && u.Error == 0) u.Error = -102;  // ";;" or a lone ':'
        units.push_back(std::move(u));
    }
    return units;
}

bool MnemonicMatches(std::string_view pattern, std::string_view written, int* suffix) {
    bool numbered = !pattern.empty() && pattern.back() == '#';
    if (numbered) pattern.remove_suffix(1);
    int number = 1;
    if (numbered) {
        size_t d = written.size();
        while (d > 0 && IsDigit(written[d - 1])) --d;
        if (d < written.size()) {
            const auto r = std::from_chars(written.data() + d, written.data() + written.size(), number);
            // More digits than an int holds: a suffix out of range all the same (-114).
            if (r.ec == std::errc::result_out_of_range) number = INT_MAX;
            else if (r.ec != std::errc()) return false;
            written = written.substr(0, d);
        }
    }
    std::string shortForm, longForm;
    for (char c : pattern) {
        if (std::isupper(static_cast<unsigned char>(c)) || IsDigit(c)) shortForm += c;
        longForm += Upper(c);
    }
    if (written != shortForm && written != longForm) return false;
    if (suffix) *suffix = number;
    return true;
}

}  // namespace remote
