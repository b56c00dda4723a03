#pragma once
// Binary file streams that report trouble with exceptions instead of stream
// states: IStreamWrapper reads, OStreamWrapper (OStreamWrapper.h) writes.
//
// A value is moved as its raw bytes (little-endian). A record type that has
// a member read(std::istream&) reads itself from the wrapped stream instead.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace binarystream {

namespace detail {
template <typename T, typename = void> struct ReadsItself : std::false_type {
};
template <typename T>
struct ReadsItself<T, std::void_t<decltype(std::declval<T&>().read(std::declval<std::istream&>()))>> : std::true_type {
};
} // namespace detail

class IStreamWrapper {
public:
    // Opens path for binary input; throws std::runtime_error
    // "IStreamWrapper: error opening file stream" when that fails.
    explicit IStreamWrapper(const std::string& path);
    ~IStreamWrapper();
    IStreamWrapper(const IStreamWrapper&) = delete;
    IStreamWrapper& operator=(const IStreamWrapper&) = delete;

    // Throws std::runtime_error "IStreamWrapper::read: error during input"
    // when the value could not be read whole (at the end of the file too).
    template <typename T> void read(T& value)
    {
        if constexpr (detail::ReadsItself<T>::value) {
            value.read(stream());
        } else {
            static_assert(std::is_trivially_copyable<T>::value, "a raw value or a record with read(std::istream&)");
            readRaw(&value, sizeof(T));
        }
        check();
    }

    std::istream& stream();

private:
    void readRaw(void* buffer, std::size_t count);
    void check();

    std::unique_ptr<std::ifstream> m_file;
};

} // namespace binarystream
