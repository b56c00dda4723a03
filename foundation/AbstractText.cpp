/*
 * Gives narrow and wide strings one value-like text type. AbstractText owns a single
 * implementation object and forwards its operations to it; copying clones that object, and
 * operations that yield text wrap a new one. Results keep the kind of the text they came from,
 * which matters because concat accepts only two texts of the same kind.
 */
#include "foundation/AbstractText.h"

#include <stdexcept>
#include <utility>

namespace {

// Runs of delimiters count as one and no empty parts are produced, so empty lines vanish. For
// words, "a  b" yields "a" from 0 to 1, resumes at 2, skips the second space and yields "b". Any
// mode other than Lines splits into words.
template <typename String, typename Impl> std::vector<AbstractText> splitString(const String& text, int mode)
{
    using Char = typename String::value_type;
    // The trailing zero ends the list for the find functions; it is not itself a delimiter.
    static const Char lineDelimiters[] = { Char('\n'), Char(0) };
    static const Char wordDelimiters[] = { Char(' '), Char('\t'), Char(0) };
    const Char* delimiters = mode == AbstractText::Lines ? lineDelimiters : wordDelimiters;

    std::vector<AbstractText> parts;
    typename String::size_type position = 0;
    for (;;) {
        const auto first = text.find_first_not_of(delimiters, position);
        if (first == String::npos)
            break;
        auto end = text.find_first_of(delimiters, first);
        if (end == String::npos)
            end = text.size();
        // The new part takes ownership of the implementation.
        parts.emplace_back(new Impl(text.substr(first, end - first)));
        if (end == text.size())
            break;
        position = end + 1;
    }
    return parts;
}

} // namespace

AbstractTextImpl::~AbstractTextImpl() = default;

// ---- AbstractText ----

AbstractText::AbstractText(AbstractTextImpl* impl)
    : m_impl(impl ? impl : new StdStringTextImpl(std::string()))
{
}

AbstractText::AbstractText(const AbstractText& other)
    : m_impl(other.m_impl->clone())
{
}

AbstractText& AbstractText::operator=(const AbstractText& other)
{
    assign(other);
    return *this;
}

// Swapping leaves the source holding this text's former implementation, so neither side becomes
// null and the source's destructor frees it.
AbstractText& AbstractText::operator=(AbstractText&& other) noexcept
{
    std::swap(m_impl, other.m_impl);
    return *this;
}

AbstractText::~AbstractText()
{
    delete m_impl;
}

unsigned AbstractText::charAt(unsigned index) const
{
    return m_impl->charAt(index);
}
unsigned AbstractText::length() const
{
    return m_impl->length();
}
std::vector<AbstractText> AbstractText::split(int mode) const
{
    return m_impl->split(mode);
}
AbstractText AbstractText::concat(const AbstractText& other) const
{
    return m_impl->concat(other);
}
bool AbstractText::equals(const AbstractText& other) const
{
    return m_impl->equals(*other.m_impl);
}

// The text also takes on the other's kind, since the whole implementation is replaced.
void AbstractText::assign(const AbstractText& other)
{
    if (&other == this)
        return;
    // Cloned before the old one is deleted, so a failing allocation leaves this text unchanged.
    AbstractTextImpl* copy = other.m_impl->clone();
    delete m_impl;
    m_impl = copy;
}

AbstractText AbstractText::space() const
{
    return m_impl->space();
}
// Returns an empty text of the same kind; it does not test for emptiness.
AbstractText AbstractText::empty() const
{
    return m_impl->empty();
}
AbstractText AbstractText::substr(unsigned position, unsigned count) const
{
    return m_impl->substr(position, count);
}

// ---- narrow ----

StdStringTextImpl::StdStringTextImpl(std::string text)
    : m_text(std::move(text))
{
}

AbstractTextImpl* StdStringTextImpl::clone() const
{
    return new StdStringTextImpl(m_text);
}
unsigned StdStringTextImpl::charAt(unsigned index) const
{
    // An index past the end gives 0 instead of failing. The cast keeps bytes above 127 positive:
    // 0xE9 becomes 233 even where char is signed.
    return index < m_text.size() ? static_cast<unsigned char>(m_text[index]) : 0u;
}
unsigned StdStringTextImpl::length() const
{
    return static_cast<unsigned>(m_text.size());
}

AbstractText StdStringTextImpl::substr(unsigned position, unsigned count) const
{
    // The count is cut at the end, so "abcd" from 2 with count 10 gives "cd". A position equal to
    // the length gives an empty text; one beyond it throws std::out_of_range.
    return AbstractText(new StdStringTextImpl(m_text.substr(position, count)));
}

std::vector<AbstractText> StdStringTextImpl::split(int mode) const
{
    return splitString<std::string, StdStringTextImpl>(m_text, mode);
}

AbstractText StdStringTextImpl::concat(const AbstractText& other) const
{
    // No conversion between kinds is attempted; a mismatch throws before anything is built.
    const auto* narrow = dynamic_cast<const StdStringTextImpl*>(&other.impl());
    if (!narrow)
        throw std::invalid_argument("StdStringTextImpl::concat: texts of different kinds");
    return AbstractText(new StdStringTextImpl(m_text + narrow->m_text));
}

AbstractText StdStringTextImpl::space() const
{
    return AbstractText(new StdStringTextImpl(" "));
}
AbstractText StdStringTextImpl::empty() const
{
    return AbstractText(new StdStringTextImpl(std::string()));
}

bool StdStringTextImpl::equals(const AbstractTextImpl& other) const
{
    // Unlike concat, a different kind is no error here: the texts are just unequal, even with the
    // same characters.
    const auto* narrow = dynamic_cast<const StdStringTextImpl*>(&other);
    return narrow && narrow->m_text == m_text;
}

// ---- wide ----

StdWStringTextImpl::StdWStringTextImpl(std::wstring text)
    : m_text(std::move(text))
{
}

AbstractTextImpl* StdWStringTextImpl::clone() const
{
    return new StdWStringTextImpl(m_text);
}
unsigned StdWStringTextImpl::charAt(unsigned index) const
{
    // Yields one wchar_t unit, so where that type has 16 bits, a character outside the basic plane
    // takes two indexes.
    return index < m_text.size() ? static_cast<unsigned>(m_text[index]) : 0u;
}
unsigned StdWStringTextImpl::length() const
{
    return static_cast<unsigned>(m_text.size());
}

AbstractText StdWStringTextImpl::substr(unsigned position, unsigned count) const
{
    // The same range rules as in the narrow version apply, counted in wchar_t units.
    return AbstractText(new StdWStringTextImpl(m_text.substr(position, count)));
}

std::vector<AbstractText> StdWStringTextImpl::split(int mode) const
{
    return splitString<std::wstring, StdWStringTextImpl>(m_text, mode);
}

AbstractText StdWStringTextImpl::concat(const AbstractText& other) const
{
    const auto* wide = dynamic_cast<const StdWStringTextImpl*>(&other.impl());
    if (!wide)
        throw std::invalid_argument("StdWStringTextImpl::concat: texts of different kinds");
    return AbstractText(new StdWStringTextImpl(m_text + wide->m_text));
}

AbstractText StdWStringTextImpl::space() const
{
    // Wide like this text, so it can be passed to this text's concat.
    return AbstractText(new StdWStringTextImpl(L" "));
}
AbstractText StdWStringTextImpl::empty() const
{
    return AbstractText(new StdWStringTextImpl(std::wstring()));
}

bool StdWStringTextImpl::equals(const AbstractTextImpl& other) const
{
    const auto* wide = dynamic_cast<const StdWStringTextImpl*>(&other);
    return wide && wide->m_text == m_text;
}

// ---- concrete texts ----

StdStringText::StdStringText(const std::string& text)
    : AbstractText(new StdStringTextImpl(text))
{
}

// Only picks the wide implementation; the base class takes ownership of it.
StdWStringText::StdWStringText(const std::wstring& text)
    : AbstractText(new StdWStringTextImpl(text))
{
}
