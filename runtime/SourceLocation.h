#pragma once

// The caller's file and line, taken by a default argument as std::source_location does. The
// standard one needs a compiler built-in that the fuzzing build's clang lacks together with
// this C++ library; __builtin_FILE and __builtin_LINE exist in every compiler the project uses.
class SourceLocation final {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            int line = __builtin_LINE())
    {
        return SourceLocation(file, line);
    }

    constexpr const char* file_name() const { return m_file; }
    constexpr int line() const { return m_line; }

private:
    constexpr SourceLocation(const char* file, int line) : m_file(file), m_line(line) {}

    const char* m_file;
    int m_line;
};
