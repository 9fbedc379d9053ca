#pragma once
// The part in force where a test may put in its own (the mixer, the sound
// player): the platform's, made at its first use by the factory of the
// back-end that the build compiles, unless a test has installed another.

#include <atomic>
#include <memory>

namespace hvi {

template<typename Part, std::unique_ptr<Part> (*makePlatformPart)()>
class Installable
{
public:
    [[nodiscard]] static Part &get()
    {
        if (Part *installed = s_installed.load())
            return *installed;
        // Never destroyed: a sound or mixer call given up on may still run in
        // it at exit.
        static Part *const platform = makePlatformPart().release();
        return *platform;
    }
    // Installs part (not owned); nullptr restores the platform's.
    static void install(Part *part) { s_installed = part; }

private:
    static inline std::atomic<Part *> s_installed{nullptr};
};

} // namespace hvi
