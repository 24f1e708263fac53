/*
 * Turns decoded annotations into CSV lines at the end of a caller's string, times through one
 * helper and texts through another that quotes only when it must.
 */
#include "decode/annotations_csv.h"

#include <charconv>

namespace decode {

namespace {

void PutSeconds(double s, std::string* out) {
    char buf[40];
    // to_chars ignores the locale, so the decimal mark is a point and never a comma that would
    // split the field.
    out->append(buf, std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 6).ptr);
}

void PutField(const std::string& text, std::string* out) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        *out += text;
        return;
    }
    *out += '"';
    for (char c : text) {
        // A quote inside a quoted field is doubled: a"b comes out as "a""b".
        if (c == '"') *out += '"';
        *out += c;
    }
    *out += '"';
}

}  // namespace

void AppendAnnotationsCsv(const std::vector<TAnnotation>& annotations, std::string* out) {
    for (const TAnnotation& a : annotations) {
        PutSeconds(a.StartSeconds, out);
        *out += ',';
        PutSeconds(a.EndSeconds, out);
        *out += ',';
        PutField(a.Decoder, out);
        *out += ',';
        PutField(a.Class, out);
        *out += ',';
        PutField(a.Text, out);
        *out += '\n';
    }
}

}  // namespace decode
