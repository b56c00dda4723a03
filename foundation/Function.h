#pragma once
// Single-target callables with a result: Function0<R, void>, Function1<R, A>,
// ..., Function3<R, A, B, C>. Each nests BaseFunctor, MemberFunctor<C>,
// ConstMemberFunctor<C> and Slot; an owner keeps a Slot and binds it to one
// member function, used as a replaceable strategy:
//
//   Function1<float, const Vector3d&>::Slot heightAt;
//   heightAt.bind(terrain, &Terrain::height);
//   float h = heightAt.call(position);
//
// Not thread-safe; used on one thread at a time.

#include "foundation/FunctorIdentity.h"

#include <stdexcept>
#include <utility>

namespace callback_detail {

template <typename R, typename... Args>
class Function {
public:
    class BaseFunctor : public FunctorIdentity {
    public:
        virtual R invoke(Args... args) = 0;
        virtual BaseFunctor* clone() const = 0;
    };

    template <typename C, typename M>
    class MemberFunctorT : public BaseFunctor {
    public:
        MemberFunctorT(C* object, M member) : m_object(object), m_member(member), m_identity(object, member) {}
        unsigned identitySize() const override { return MemberIdentity<C, M>::size(); }
        const unsigned char* identityData() const override { return m_identity.data(); }
        int kind() const override { return MemberKind; }
        R invoke(Args... args) override { return (m_object->*m_member)(args...); }
        BaseFunctor* clone() const override { return new MemberFunctorT(m_object, m_member); }

    private:
        C* m_object;
        M m_member;
        MemberIdentity<C, M> m_identity;
    };

    template <typename C>
    using MemberFunctor = MemberFunctorT<C, R (C::*)(Args...)>;
    template <typename C>
    using ConstMemberFunctor = MemberFunctorT<C, R (C::*)(Args...) const>;

    class Slot : public BaseFunctor {
    public:
        Slot() = default;
        ~Slot() override { clear(); }
        // A copy owns a copy of an owned target, never the same one.
        Slot(const Slot& other)
            : m_target(other.m_owned && other.m_target ? other.m_target->clone() : other.m_target),
              m_owned(other.m_owned)
        {
        }
        Slot(Slot&& other) noexcept : m_target(other.m_target), m_owned(other.m_owned)
        {
            other.m_target = nullptr;
            other.m_owned = false;
        }
        Slot& operator=(Slot other) noexcept
        {
            std::swap(m_target, other.m_target);
            std::swap(m_owned, other.m_owned);
            return *this;
        }

        unsigned identitySize() const override { return 0; }
        const unsigned char* identityData() const override { return nullptr; }
        int kind() const override { return SignalKind; }
        R invoke(Args... args) override { return call(args...); }
        BaseFunctor* clone() const override { return new Slot(*this); }

        void set(BaseFunctor* functor, bool owned)
        {
            if (functor == m_target) {
                m_owned = owned;
                return;
            }
            clear();
            m_target = functor;
            m_owned = owned;
        }

        template <typename C>
        void bind(C* object, R (C::*member)(Args...))
        {
            if (object && member)
                set(new MemberFunctor<C>(object, member), true);
            else
                clear();
        }

        template <typename C>
        void bind(C* object, R (C::*member)(Args...) const)
        {
            if (object && member)
                set(new ConstMemberFunctor<C>(object, member), true);
            else
                clear();
        }

        // Calling an unbound slot is a programming error; it throws rather
        // than jumping through a null pointer.
        R call(Args... args)
        {
            if (!m_target)
                throw std::logic_error("Function::Slot::call: slot has no target");
            return m_target->invoke(args...);
        }

        bool isBound() const { return m_target != nullptr; }
        BaseFunctor* target() const { return m_target; }

    private:
        void clear()
        {
            if (m_owned)
                delete m_target;
            m_target = nullptr;
            m_owned = false;
        }

        BaseFunctor* m_target = nullptr;
        bool m_owned = false;
    };
};

} // namespace callback_detail

template <typename R, typename V = void>
using Function0 = callback_detail::Function<R>;
template <typename R, typename A1>
using Function1 = callback_detail::Function<R, A1>;
template <typename R, typename A1, typename A2>
using Function2 = callback_detail::Function<R, A1, A2>;
template <typename R, typename A1, typename A2, typename A3>
using Function3 = callback_detail::Function<R, A1, A2, A3>;
