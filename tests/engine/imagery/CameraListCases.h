#pragma once
// Camera lists and camera parameter files of the camera-list tests, also
// the seeds of the fuzz targets camera_list and camera_parameter_file
// (fuzz/CameraListSeeds.cpp writes them). A camera_list input is the list's
// text behind one byte that chooses its format (seedByte).

#include <string>
#include <utility>
#include <vector>

namespace cameralists {

// Each list: its format and its text.
struct List {
    const char* file;
    const char* format;
    std::string text;
};

// The first byte of a camera_list input: its format's index among the four.
inline char seedByte(const std::string& format)
{
    const char* const formats[] = { "BINGO", "DLR Camera List", "Aerowest Camera List", "BSF Camera List" };
    for (int i = 0; i < 4; ++i)
        if (format == formats[i])
            return char(i);
    return 0;
}

// Orientation records among other lines of a BINGO project file.
inline std::string bingo()
{
    return "$PROJECT flight 12\n"
           "ORIA 4711_001 32612345.10 5201000.00 2500.00 0.5 -0.3 12.0\r\n"
           "ORIB 4711_001 0 0 0\n"
           "ORIA 4711_002 612345.10 5202000.00 2510.00 0 0 0\n"
           "ORIA\n";
}

// A header, the column names (a record by its form) and two records.
inline std::string dlrWithHeader()
{
    return "----------------------------------------\n"
           "COLUMNS 1 2 3 4 5 6\n"
           "strip1_001 612345.10 5201000.00 2500.00 0.5 -0.3 12.0\n"
           "strip1_002 613345.10 5201000.00 2500.00 0 0 0\n";
}

inline std::string dlrWithoutHeader()
{
    return "strip1_001 612345.10 5201000.00 2500.00 0.5 -0.3 12.0\n"
           "strip1_002 613345.10 5201000.00 2500.00 0 0 0\n";
}

inline std::string aerowest()
{
    return "# name X Y Z omega phi kappa\n"
           "4711_abc_012 612345.10 5201000.00 2500.00 0.45 -0.27 10.8\n"
           "* a note\n"
           "4711abc 612400.00 5201000.00 2500.00 0 0 0\n"
           "short\n";
}

inline std::string bsf()
{
    return "# name X Y Z A1 A2 A3 (gon)\n"
           "A0123X7 612345.10 5201000.00 2500.00 0.5 -0.3 12.0\n"
           "A0123Y8 612400.00 5201000.00 2500.00 0 0 0\n";
}

// A parameter file of one photograph in the bracketed matrix notation.
inline std::string parameterFile()
{
    return "# exported camera\n"
           "camera.A = [10000 0 5000; 0 10000 3500; 0 0 1]\n"
           "camera.width = 10000\ncamera.height = 7000\ncamera.k1 = 0\ncamera.k2 = 0\n"
           "camera.R = [0 -1 0; 1 0 0; 0 0 1]\n"
           "camera.T = [612345.5; 5201000.25; 2500]\n"
           "camera.zmin = 100\ncamera.zmax = 3000\ncamera.match = all\n";
}

// Damaged inputs: a good record before and after the bad line.
inline std::vector<List> damaged()
{
    return {
        { "bingo_short.txt", "BINGO",
            "ORIA good1 612000 5201000 2500 0 0 0\nORIA cut 612000 5201000 2500 0.5\n"
            "ORIA good2 612000 5201000 2500 0 0 0\n" },
        { "bingo_word.txt", "BINGO",
            "ORIA good1 612000 5201000 2500 0 0 0\nORIA word 612000 north 2500 0 0 0\n"
            "ORIA good2 612000 5201000 2500 0 0 0\n" },
        { "dlr_short.txt", "DLR Camera List",
            "good1 612000 5201000 2500 0 0 0\nshort 612000 5201000\n\ngood2 612000 5201000 2500 0 0 0\n" },
        { "aerowest_short.txt", "Aerowest Camera List",
            "good_001 612000 5201000 2500 0 0 0\ncut_001 612000 5201000 2500\n"
            "good_002 612000 5201000 2500 0 0 0\n" },
        { "bsf_short_name.txt", "BSF Camera List",
            "A0123X7 612000 5201000 2500 0 0 0\nA01 612000 5201000 2500 0 0 0\n"
            "A0123X8 612000 5201000 2500 0 0 0\n" },
        { "bsf_nan.txt", "BSF Camera List",
            "A0123X7 612000 5201000 2500 0 0 0\nA0123X9 612000 5201000 nan 0 0 0\n"
            "A0123X8 612000 5201000 2500 0 0 0\n" },
    };
}

inline std::vector<List> lists()
{
    return { { "bingo.txt", "BINGO", bingo() }, { "dlr_header.txt", "DLR Camera List", dlrWithHeader() },
        { "dlr.txt", "DLR Camera List", dlrWithoutHeader() }, { "aerowest.txt", "Aerowest Camera List", aerowest() },
        { "bsf.txt", "BSF Camera List", bsf() } };
}

inline std::vector<std::pair<std::string, std::string>> parameterFiles()
{
    return { { "IMG_0815_param.txt", parameterFile() },
        { "unknown_key_param.txt", "camera.A = 1 0 0 0 1 0 0 0 1\ncamera.colour = red\n" },
        { "without_T_param.txt",
            "camera.A = 10000 0 5000 0 10000 3500 0 0 1\ncamera.width = 10000\ncamera.height = 7000\n"
            "camera.R = 1 0 0 0 1 0 0 0 1\n" },
        { "short_A_param.txt",
            "camera.A = 1 2 3\ncamera.width = 10\ncamera.height = 10\ncamera.R = 1 0 0 0 1 0 0 0 1\n"
            "camera.T = 1 2 3\n" } };
}

} // namespace cameralists
