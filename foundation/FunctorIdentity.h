#pragma once
// Identity of a callable target, shared by the signal (Callback.h) and
// function (Function.h) templates. Two functors are equal when they are of
// the same kind and their identity bytes match: a member functor's identity
// is its object address and member-function pointer; signals and slots have
// an empty identity, so all signals of one type compare equal.

#include <cstddef>
#include <cstring>

namespace callback_detail {

enum FunctorKind { MemberKind = 1, SignalKind = 2 };

class FunctorIdentity {
public:
    virtual ~FunctorIdentity() = default;
    virtual unsigned identitySize() const = 0;
    virtual const unsigned char* identityData() const = 0;
    virtual int kind() const = 0;

    bool equals(const FunctorIdentity& other) const
    {
        if (other.kind() != kind())
            return false;
        const unsigned size = identitySize();
        if (other.identitySize() != size)
            return false;
        if (size == 0)
            return true;
        const unsigned char* a = identityData();
        const unsigned char* b = other.identityData();
        for (unsigned i = 0; i < size; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
};

// Deletes a functor handed over as owned. Kept out of line: the compiler
// cannot see that unowned (possibly stack) functors never get here.
void deleteOwnedFunctor(FunctorIdentity* functor);

// Identity bytes of (object, member-function pointer), copied once so that no
// padding byte ever takes part in a comparison.
template <typename C, typename M>
class MemberIdentity {
public:
    MemberIdentity(C* object, M member)
    {
        std::memcpy(m_bytes, &object, sizeof object);
        std::memcpy(m_bytes + sizeof object, &member, sizeof member);
    }
    static constexpr unsigned size() { return sizeof(C*) + sizeof(M); }
    const unsigned char* data() const { return m_bytes; }

private:
    unsigned char m_bytes[sizeof(C*) + sizeof(M)];
};

} // namespace callback_detail
