// Runtime room. The encodings of a string-list file (the dialogue log) as pure functions on bytes:
// which encoding the first bytes announce, the bytes after the signature to text, and text to the
// bytes of a whole file. Nothing here touches a file.
//
// A file is one of four encodings: UTF-8 (signature EF BB BF), UTF-16 little-endian (FF FE),
// UTF-16 big-endian (FE FF), or the ANSI code page (CodePage.h) without a signature; when the ANSI
// code page is UTF-8, a file written in it starts with EF BB BF. The signatures are tested in that
// order and count only when the file holds all of their bytes, so FF FE 00 00 (UTF-32 LE) reads as
// UTF-16 LE followed by a NUL, and EF BB alone is ANSI text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// The encoding the first bytes announce; bomLength gets the length of its signature (0 for ANSI).
TextEncoding DetectEncoding(std::string_view bytes, size_t& bomLength);

// The signature a file in this encoding is written with: EF BB BF for UTF-8 and for the ANSI code
// page when it is UTF-8, FF FE or FE FF for UTF-16, nothing otherwise.
std::string_view Preamble(TextEncoding encoding);

// The bytes after the signature as text, every line break (CR LF, a lone CR, a lone LF) made CR LF;
// nothing else changes. UTF-8 is strict: a file holding any invalid sequence gives the empty text.
// UTF-16 drops an odd last byte. The ANSI code page puts U+FFFD for each byte that forms no
// character. Never fails; lossless is set false when the text does not stand for every byte (invalid
// UTF-8; an odd byte, a byte without a character and a NUL do not count here).
std::u16string DecodeText(TextEncoding encoding, std::string_view bytes, bool* lossless = nullptr);

// Every CR LF stays, a CR without LF and an LF without CR become CR LF (so LF CR is two breaks).
std::u16string NormaliseLineBreaks(std::u16string text);

// The whole file: the signature, then the text in the encoding (the ANSI code page puts '?' for a
// unit it lacks). Never fails.
std::string EncodeText(TextEncoding encoding, std::u16string_view text);

}  // namespace rtl
