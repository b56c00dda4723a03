#pragma once
// Binary output file stream that reports trouble with exceptions; see
// IStreamWrapper.h. A record type with a member write(std::ostream&) const
// writes itself.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace binarystream {

namespace detail {
template <typename T, typename = void> struct WritesItself : std::false_type {
};
template <typename T>
struct WritesItself<T, std::void_t<decltype(std::declval<const T&>().write(std::declval<std::ostream&>()))>>
    : std::true_type {
};
} // namespace detail

class OStreamWrapper {
public:
    // Creates or empties path for binary output; throws std::runtime_error
    // "OStreamWrapper: error opening file stream" when that fails.
    explicit OStreamWrapper(const std::string& path);
    ~OStreamWrapper();
    OStreamWrapper(const OStreamWrapper&) = delete;
    OStreamWrapper& operator=(const OStreamWrapper&) = delete;

    // Throws std::runtime_error "OStreamWrapper::write: error during output".
    template <typename T> void write(const T& value)
    {
        if constexpr (detail::WritesItself<T>::value) {
            value.write(stream());
        } else {
            static_assert(std::is_trivially_copyable<T>::value, "a raw value or a record with write(std::ostream&)");
            writeRaw(&value, sizeof(T));
        }
        check();
    }

    // Moves the write position to an absolute position; throws
    // std::runtime_error when the stream fails.
    void seek(std::uint64_t position);

    std::ostream& stream();

private:
    void writeRaw(const void* buffer, std::size_t count);
    void check();

    std::unique_ptr<std::ofstream> m_file;
};

} // namespace binarystream
