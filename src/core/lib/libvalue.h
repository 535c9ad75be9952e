#pragma once
// A dynamic value for the app's loosely shaped records: callback arguments, menu
// definitions, debug dumps. Tables are shared by reference, so one table can sit in two
// places of a value, or inside itself, and a deep copy keeps that shape.
#include "device/json.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lib {

class Value;
class Table;
using TablePtr = std::shared_ptr<Table>;
using Function = std::function<Value(const std::vector<Value>&)>;
using FunctionPtr = std::shared_ptr<const Function>;

// The class of a table: a name and its operations. Copies share it with their source.
struct Class {
    std::string name;
    std::map<std::string, Function, std::less<>> methods;
};
using ClassPtr = std::shared_ptr<const Class>;

class Value {
public:
    enum class Kind { Nil, Boolean, Number, String, Table, Function };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    Value(int n) : m_data(static_cast<double>(n)) {}
    Value(long n) : m_data(static_cast<double>(n)) {}
    Value(long long n) : m_data(static_cast<double>(n)) {}
    Value(unsigned n) : m_data(static_cast<double>(n)) {}
    Value(unsigned long n) : m_data(static_cast<double>(n)) {}
    Value(double n) : m_data(n) {}
    Value(const char* s) : m_data(std::string(s)) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(std::string_view s) : m_data(std::string(s)) {}
    Value(TablePtr t);
    Value(Function f) : m_data(std::make_shared<const Function>(std::move(f))) {}
    // Any callable that takes the argument list; a lambda would otherwise also read as a flag.
    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, Function> && !std::is_same_v<std::decay_t<F>, Value>
                 && std::is_invocable_r_v<Value, F&, const std::vector<Value>&>)
    Value(F f) : m_data(std::make_shared<const Function>(Function(std::move(f))))
    {
    }
    Value(FunctionPtr f);

    // A new empty table; a list of values at keys 1..n; a record of named fields.
    static Value table(ClassPtr klass = nullptr);
    static Value list(std::initializer_list<Value> items);
    static Value record(std::initializer_list<std::pair<std::string, Value>> fields);

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isBool() const { return kind() == Kind::Boolean; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isTable() const { return kind() == Kind::Table; }
    bool isFunction() const { return kind() == Kind::Function; }

    // Readers that give a neutral value for another kind.
    bool asBool() const { return isBool() && std::get<bool>(m_data); }
    double asNumber() const { return isNumber() ? std::get<double>(m_data) : 0.0; }
    const std::string& asString() const;
    const TablePtr& asTable() const;
    const FunctionPtr& asFunction() const;
    // Truth as the app's scripts see it: only nil and false are false.
    bool truthy() const { return !(isNil() || (isBool() && !asBool())); }

    // Table access; on a value that is not a table, get gives nil and set does nothing.
    Value get(const Value& key) const;
    void set(const Value& key, Value value);
    Value operator[](const Value& key) const { return get(key); }
    std::size_t length() const;  // the count of entries at keys 1, 2, 3 ... without a gap
    void append(Value value);

    Value call(const std::vector<Value>& args = {}) const;

    // Identity for tables and functions, equality for everything else.
    bool operator==(const Value& other) const;
    // A total order for table keys: nil, booleans, numbers, texts, tables, functions.
    bool operator<(const Value& other) const;

private:
    friend class Table;
    std::variant<std::monostate, bool, double, std::string, TablePtr, FunctionPtr> m_data;
};

class Table {
public:
    using Entries = std::map<Value, Value>;

    Table() = default;
    Table(const Table&) = default;
    Table(Table&&) = default;
    Table& operator=(const Table&) = default;
    Table& operator=(Table&&) = default;
    // Takes nested tables apart one at a time, so a chain of any depth is freed without
    // one destructor running inside another.
    ~Table();

    ClassPtr klass;

    Value get(const Value& key) const;
    // Setting nil removes the key.
    void set(const Value& key, Value value);
    std::size_t length() const;
    const Entries& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    // Empties the table, handing over the tables that only it holds.
    void takeApart(std::vector<TablePtr>& orphans);

    Entries m_entries;
};

// How deep the walks below follow tables inside tables: the JSON reader's bound, so that
// whatever was read from a file converts back whole.
inline constexpr std::size_t kMaxValueDepth = dev::kMaxJsonDepth;

// A copy in which every table is copied once: a table met twice is one shared copy, a
// table inside itself stays inside its copy, and each copy keeps the class of its source.
// Anything else is taken over as it is. Any depth is copied whole.
Value deepCopy(const Value& value);

// The app's text form of a value: numbers in their shortest form of up to 14 significant
// digits, true and false as words, nil as "nil", a table or function by its identity.
std::string toText(const Value& value);
std::string numberText(double n);
// A stable text that tells tables apart.
std::string identityText(const Table* table);

// A debugging text: for a table "{ " then "[key] = " + dump(value) + "," per entry (text
// keys quoted) and "} "; any other value as text. A table already being dumped shows as
// its identity, so a cycle ends; so does a table nested deeper than kMaxValueDepth.
std::string dump(const Value& value);

// JSON both ways: a table whose keys are exactly 1..n becomes a list, any other an object
// with its keys as texts. Functions and cycles have no JSON form and become null, as do
// tables (and JSON lists and objects) nested deeper than kMaxValueDepth.
dev::Json toJson(const Value& value);
Value fromJson(const dev::Json& json);

} // namespace lib
