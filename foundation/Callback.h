#pragma once
// The program's own multicast signals: Callback0<void>, Callback1<A>, ...,
// Callback4<A, B, C, D>. Each nests BaseFunctor, MemberFunctor<C> and Signal.
//
//   Callback1<int>::Signal changed;
//   changed.connect(this, &Listener::onChanged);
//   changed.emit(42);
//
// Not thread-safe: a signal, its connections and its emissions belong to one
// thread (in practice the GUI thread). Other threads post events instead.
//
// Emission walks the connections by position and tolerates changes made by
// the called functors: connections added during an emission are called in
// the same emission; a functor may disconnect itself or others without any
// other one being skipped or called twice; disconnectAll ends the emission
// after the current call; a nested emit runs a complete inner emission and
// ends the outer one.

#include "foundation/FunctorIdentity.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace callback_detail {

template <typename... Args>
class Callback {
public:
    class BaseFunctor : public FunctorIdentity {
    public:
        virtual void invoke(Args... args) = 0;
        // A copy of this functor with the same target; used when a signal
        // holding it as an owned connection is copied.
        virtual BaseFunctor* clone() const = 0;
    };

    template <typename C>
    class MemberFunctor : public BaseFunctor {
    public:
        using Member = void (C::*)(Args...);
        MemberFunctor(C* object, Member member) : m_object(object), m_member(member), m_identity(object, member) {}

        unsigned identitySize() const override { return MemberIdentity<C, Member>::size(); }
        const unsigned char* identityData() const override { return m_identity.data(); }
        int kind() const override { return MemberKind; }
        // Only forwards: the functor may be deleted while the member runs.
        void invoke(Args... args) override { (m_object->*m_member)(args...); }
        BaseFunctor* clone() const override { return new MemberFunctor(m_object, m_member); }

    private:
        C* m_object;
        Member m_member;
        MemberIdentity<C, Member> m_identity;
    };

    class Signal : public BaseFunctor {
    public:
        Signal() = default;
        ~Signal() override { disconnectAll(); }

        // A copy owns copies of the original's owned functors (never the same
        // ones) and shares its unowned connections.
        Signal(const Signal& other) : m_blocked(other.m_blocked)
        {
            m_entries.reserve(other.m_entries.size());
            for (const Entry& e : other.m_entries)
                m_entries.push_back({e.owned ? e.functor->clone() : e.functor, e.owned});
        }
        Signal(Signal&& other) noexcept
            : m_entries(std::move(other.m_entries)), m_emissionIndex(-1), m_blocked(other.m_blocked)
        {
            other.m_entries.clear();
            other.m_emissionIndex = -1;
        }
        Signal& operator=(Signal other) noexcept
        {
            std::swap(m_entries, other.m_entries);
            std::swap(m_blocked, other.m_blocked);
            return *this;
        }

        unsigned identitySize() const override { return 0; }
        const unsigned char* identityData() const override { return nullptr; }
        int kind() const override { return SignalKind; }
        void invoke(Args... args) override { emit(args...); }
        BaseFunctor* clone() const override { return new Signal(*this); }

        // Adds a connection unless the same or an equal functor is connected.
        // A refused owned functor is deleted, so that a caller handing over
        // ownership never leaks.
        void connect(BaseFunctor* functor, bool owned)
        {
            if (!functor)
                return;
            for (const Entry& e : m_entries) {
                if (e.functor == functor)
                    return;
                if (e.functor->equals(*functor)) {
                    if (owned)
                        deleteOwnedFunctor(functor);
                    return;
                }
            }
            m_entries.push_back({functor, owned});
        }

        template <typename C>
        void connect(C* object, void (C::*member)(Args...))
        {
            if (object && member)
                connect(new MemberFunctor<C>(object, member), true);
        }

        // Removes every connection equal to functor, not only the first.
        void disconnect(BaseFunctor* functor)
        {
            if (!functor || m_entries.empty())
                return;
            bool deleteKey = false;
            std::size_t i = 0;
            while (i < m_entries.size()) {
                Entry& e = m_entries[i];
                if (e.functor == functor) {
                    deleteKey = deleteKey || e.owned;
                    eraseAt(i);
                } else if (e.functor->equals(*functor)) {
                    if (e.owned)
                        deleteOwnedFunctor(e.functor);
                    eraseAt(i);
                } else {
                    ++i;
                }
            }
            // The key served as comparison target during the walk: delete it last.
            if (deleteKey)
                deleteOwnedFunctor(functor);
        }

        template <typename C>
        void disconnect(C* object, void (C::*member)(Args...))
        {
            if (!object || !member)
                return;
            MemberFunctor<C> key(object, member);
            disconnect(&key);
        }

        void disconnectAll()
        {
            std::vector<Entry> entries;
            entries.swap(m_entries);
            m_emissionIndex = -1;
            for (const Entry& e : entries)
                if (e.owned)
                    deleteOwnedFunctor(e.functor);
        }

        void emit(Args... args)
        {
            if (m_blocked)
                return;
            m_emissionIndex = 0;
            if (m_entries.empty())
                return;
            do {
                m_entries[static_cast<std::size_t>(m_emissionIndex)].functor->invoke(args...);
                m_emissionIndex = m_emissionIndex + 1;
            } while (m_emissionIndex >= 0 && static_cast<std::size_t>(m_emissionIndex) < m_entries.size());
        }

        void setBlocked(bool blocked) { m_blocked = blocked; }
        bool isBlocked() const { return m_blocked; }
        std::size_t connectionCount() const { return m_entries.size(); }
        bool empty() const { return m_entries.empty(); }

    private:
        struct Entry {
            BaseFunctor* functor;
            bool owned;
        };

        void eraseAt(std::size_t i)
        {
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            // Compared unsigned: an idle index (-1) counts as the largest value.
            if (static_cast<std::uint32_t>(m_emissionIndex) >= i)
                --m_emissionIndex;
        }

        std::vector<Entry> m_entries;
        std::int32_t m_emissionIndex = -1;
        bool m_blocked = false;
    };
};

} // namespace callback_detail

template <typename V = void>
using Callback0 = callback_detail::Callback<>;
template <typename A1>
using Callback1 = callback_detail::Callback<A1>;
template <typename A1, typename A2>
using Callback2 = callback_detail::Callback<A1, A2>;
template <typename A1, typename A2, typename A3>
using Callback3 = callback_detail::Callback<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4>
using Callback4 = callback_detail::Callback<A1, A2, A3, A4>;
