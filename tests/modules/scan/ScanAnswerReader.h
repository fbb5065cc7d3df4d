#pragma once
// Reading the answers of scanWithSettings and scanDocument in end-to-end tests: a member of the
// JSON object, the picture's size and colour components (libjpeg reads JPEG headers, PNG's are
// read by hand), and what poppler's pdfinfo and pdfimages say about a document.
#include "http/Base64.h"
#include "tests/modules/scan/AnswerMember.h"
#include "tests/support/ChildProcess.h"

#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <string>

#include <jpeglib.h>

namespace scananswer {

inline std::string Data(const std::string& json)
{
    std::string bytes;
    DecodeBase64(Member(json, "data"), bytes);
    return bytes;
}

struct Picture {
    bool bOk = false;
    int nWidth = 0;
    int nHeight = 0;
    int nComponents = 0;  // 1 grey, 3 colour
};

inline Picture ReadJpeg(const std::string& bytes)
{
    struct Error {
        jpeg_error_mgr mgr;
        std::jmp_buf jump;
    };
    Picture picture;
    jpeg_decompress_struct cinfo{};
    Error error{};
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<Error*>(p->err)->jump, 1); };
    if (bytes.empty() || setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return Picture();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    picture = Picture{true, static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                      cinfo.output_components};
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return picture;
}

// PNG's signature and IHDR chunk: size, and colour type 0 (grey) or 2 (RGB).
inline Picture ReadPng(const std::string& bytes)
{
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return Picture();
    }
    auto be32 = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
        return static_cast<int>(v);
    };
    const int nType = static_cast<unsigned char>(bytes[25]);
    return Picture{true, be32(16), be32(20), nType == 0 ? 1 : nType == 2 ? 3 : 0};
}

// The standard output of a poppler tool run on the document.
inline std::string Poppler(const std::string& tool, const std::string& pdf, const std::string& extraArgument = "")
{
    TempDir dir;
    const std::string path = dir.Path() + "/document.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    ChildProcess child;
    std::vector<std::string> args;
    if (!extraArgument.empty()) args.push_back(extraArgument);
    args.push_back(path);
    if (!child.Start("/usr/bin/" + tool, args, {}, dir.Path() + "/err.txt", dir.Path() + "/out.txt") ||
        !child.WaitForExit(20000) || child.ExitCode() != 0) {
        return "<" + tool + " failed: " + ReadWholeFile(dir.Path() + "/err.txt") + ">";
    }
    return ReadWholeFile(dir.Path() + "/out.txt");
}

// The value of a "Name:   value" line of pdfinfo.
inline std::string PdfInfo(const std::string& pdf, const std::string& field)
{
    const std::string out = Poppler("pdfinfo", pdf);
    const std::size_t at = out.find("\n" + field + ":");
    if (at == std::string::npos) return "<no " + field + " in " + out + ">";
    const std::size_t start = out.find_first_not_of(' ', at + field.size() + 2);
    return out.substr(start, out.find('\n', start) - start);
}

// The images of pdfimages -list by their encoding column ("jpeg" for DCT), one per line.
inline std::string ImageEncodings(const std::string& pdf)
{
    const std::string out = Poppler("pdfimages", pdf, "-list");
    std::string encodings;
    std::size_t line = out.find('\n', out.find('\n') + 1);  // past the heading and its rule
    while (line != std::string::npos && line + 1 < out.size()) {
        const std::size_t end = out.find('\n', line + 1);
        const std::string row = out.substr(line + 1, end - line - 1);
        // page num type width height color comp bpc enc ...
        std::size_t pos = 0;
        std::string column;
        for (int i = 0; i < 9; ++i) {
            pos = row.find_first_not_of(' ', pos);
            const std::size_t next = row.find(' ', pos);
            column = row.substr(pos, next - pos);
            pos = next;
        }
        encodings += column + "\n";
        line = end;
    }
    return encodings;
}

}  // namespace scananswer
