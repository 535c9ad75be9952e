#pragma once
// Cooperative coroutines in the shape the app needs: create, resume with a value, yield,
// status. The body is a C++20 coroutine; every yield is a `co_await co.yield()` in it.
//
//   auto co = Coroutine<std::string>::create([](Coroutine<std::string>::Context& c) -> CoBody {
//       std::string first = c.value();         // the value of the first resume
//       std::string next = co_await c.yield();  // suspends until resumed again
//   });
//   co->resume("a");
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dev {

enum class CoStatus { Suspended, Running, Dead };

// The return type of a coroutine body.
class CoBody {
public:
    struct promise_type {
        std::exception_ptr error;
        CoBody get_return_object() { return CoBody(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    CoBody(CoBody&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    CoBody& operator=(CoBody&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    CoBody(const CoBody&) = delete;
    ~CoBody() { reset(); }

    Handle handle() const { return m_handle; }

private:
    explicit CoBody(Handle h) : m_handle(h) {}
    void reset()
    {
        if (m_handle)
            m_handle.destroy();
        m_handle = {};
    }
    Handle m_handle;
};

template <typename T>
class Coroutine : public std::enable_shared_from_this<Coroutine<T>> {
public:
    class Context {
    public:
        // The value of the first resume; a yield hands later values over by moving them.
        T& value() { return *m_value; }
        bool hasValue() const { return m_value.has_value(); }
        auto yield()
        {
            struct Awaiter {
                Context* ctx;
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<>) const noexcept {}
                // Moved out: a step's value may be a whole table, and a copy doubles it.
                T await_resume() const { return ctx->m_value ? std::move(*ctx->m_value) : T {}; }
            };
            return Awaiter { this };
        }

    private:
        friend class Coroutine;
        std::optional<T> m_value;
    };

    using Body = std::function<CoBody(Context&)>;

    static std::shared_ptr<Coroutine> create(Body body)
    {
        return std::shared_ptr<Coroutine>(new Coroutine(std::move(body)));
    }

    CoStatus status() const { return m_status; }
    bool isDead() const { return m_status == CoStatus::Dead; }

    // Resumes a suspended coroutine with a value. A running or dead one is left alone and
    // false is returned. An exception from the body marks it dead and is passed on, so the
    // dispatch that resumed it reports it.
    bool resume(T value)
    {
        if (m_status != CoStatus::Suspended)
            return false;
        auto keepAlive = this->shared_from_this();
        if (!m_started) {
            m_started = true;
            m_frame.emplace(m_body(m_context));
        }
        m_context.m_value = std::move(value);
        m_status = CoStatus::Running;
        auto h = m_frame->handle();
        h.resume();
        if (h.done()) {
            m_status = CoStatus::Dead;
            if (auto err = h.promise().error) {
                m_frame.reset();
                std::rethrow_exception(err);
            }
            m_frame.reset();
        } else {
            m_status = CoStatus::Suspended;
        }
        return true;
    }

private:
    explicit Coroutine(Body body) : m_body(std::move(body)) {}

    Body m_body;  // owns the lambda the frame refers to, so it must outlive the frame
    Context m_context;
    std::optional<CoBody> m_frame;
    CoStatus m_status = CoStatus::Suspended;
    bool m_started = false;
};

} // namespace dev
