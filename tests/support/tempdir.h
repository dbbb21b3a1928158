#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with its content
// at the end of the scope.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    // path()/name
    std::string file(const std::string &name) const;
    // Writes bytes to path()/name and returns the full path.
    std::string write(const std::string &name, const std::string &bytes) const;

private:
    std::string m_path;
};

// The whole content of a file ("" when it cannot be read).
std::string readBytes(const std::string &path);
