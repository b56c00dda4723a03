#pragma once
// AbstractText: a label held either as a narrow (byte) string or as a wide
// string behind one interface, so that text layout and tool code serve both.
//
// Characters are code units: bytes for the narrow kind, wchar_t for the wide
// kind (32 bits on this platform). No conversion between the kinds happens
// here; results of an operation have the kind of their source.

#include <string>
#include <vector>

class AbstractText;

class AbstractTextImpl {
public:
    virtual ~AbstractTextImpl();
    virtual AbstractTextImpl* clone() const = 0;
    // The code unit at index, zero-extended; 0 at and beyond length().
    virtual unsigned charAt(unsigned index) const = 0;
    virtual unsigned length() const = 0;
    virtual AbstractText substr(unsigned position, unsigned count) const = 0;
    virtual std::vector<AbstractText> split(int mode) const = 0;
    // The other text must be of the same kind; otherwise std::invalid_argument.
    virtual AbstractText concat(const AbstractText& other) const = 0;
    virtual AbstractText space() const = 0;
    virtual AbstractText empty() const = 0;
    // False for a text of the other kind.
    virtual bool equals(const AbstractTextImpl& other) const = 0;
};

class AbstractText {
public:
    // split() modes: lines split at line feeds; words split at blanks and tabs.
    enum SplitMode { Words = 0, Lines = 1 };

    // Takes ownership; without an implementation the text is an empty narrow one.
    explicit AbstractText(AbstractTextImpl* impl = nullptr);
    AbstractText(const AbstractText& other);
    AbstractText& operator=(const AbstractText& other);
    // Swaps: the source keeps a valid text.
    AbstractText& operator=(AbstractText&& other) noexcept;
    virtual ~AbstractText();

    virtual unsigned charAt(unsigned index) const;
    virtual unsigned length() const;
    // Parts between delimiters, never empty: mode 1 splits at line feeds,
    // any other mode at blanks and tabs.
    virtual std::vector<AbstractText> split(int mode) const;
    virtual AbstractText concat(const AbstractText& other) const;
    virtual bool equals(const AbstractText& other) const;
    // Replaces this text by a copy of the other (its kind included).
    virtual void assign(const AbstractText& other);
    virtual AbstractText space() const;
    virtual AbstractText empty() const;
    // The standard substring: position must not exceed length().
    virtual AbstractText substr(unsigned position, unsigned count) const;

    const AbstractTextImpl& impl() const { return *m_impl; }

private:
    AbstractTextImpl* m_impl;
};

class StdStringTextImpl : public AbstractTextImpl {
public:
    explicit StdStringTextImpl(std::string text);
    AbstractTextImpl* clone() const override;
    unsigned charAt(unsigned index) const override;
    unsigned length() const override;
    AbstractText substr(unsigned position, unsigned count) const override;
    std::vector<AbstractText> split(int mode) const override;
    AbstractText concat(const AbstractText& other) const override;
    AbstractText space() const override;
    AbstractText empty() const override;
    bool equals(const AbstractTextImpl& other) const override;

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

class StdWStringTextImpl : public AbstractTextImpl {
public:
    explicit StdWStringTextImpl(std::wstring text);
    AbstractTextImpl* clone() const override;
    unsigned charAt(unsigned index) const override;
    unsigned length() const override;
    AbstractText substr(unsigned position, unsigned count) const override;
    std::vector<AbstractText> split(int mode) const override;
    AbstractText concat(const AbstractText& other) const override;
    AbstractText space() const override;
    AbstractText empty() const override;
    bool equals(const AbstractTextImpl& other) const override;

    const std::wstring& text() const { return m_text; }

private:
    std::wstring m_text;
};

class StdStringText : public AbstractText {
public:
    explicit StdStringText(const std::string& text);
};

class StdWStringText : public AbstractText {
public:
    explicit StdWStringText(const std::wstring& text);
};
