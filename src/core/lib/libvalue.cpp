/*
 * Implements a value that is nil, a boolean, a number, a string, a table or a function, together
 * with its tables, its text forms and its conversion to and from JSON. Copying a value shares its
 * table, so a change made through one copy shows in the others until deepCopy separates them. The
 * accessors answer with nil or an empty result when the kind does not match. Teardown and deepCopy
 * work through lists of pending tables, while the dump and the JSON conversions recurse and
 * therefore stop at kMaxValueDepth.
 */
#include "core/lib/libvalue.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace lib {

Value::Value(TablePtr t)
{
    // A null pointer leaves the value nil, so code that has seen isTable() can use the pointer
    // without testing it; the same holds for functions below.
    if (t)
        m_data = std::move(t);
}

Value::Value(FunctionPtr f)
{
    if (f)
        m_data = std::move(f);
}

Value Value::table(ClassPtr klass)
{
    auto t = std::make_shared<Table>();
    t->klass = std::move(klass);
    return Value(std::move(t));
}

Value Value::list(std::initializer_list<Value> items)
{
    Value v = table();
    for (const auto& item : items)
        v.append(item);
    return v;
}

Value Value::record(std::initializer_list<std::pair<std::string, Value>> fields)
{
    Value v = table();
    for (const auto& [name, value] : fields)
        v.set(Value(name), value);
    return v;
}

const std::string& Value::asString() const
{
    // The accessor returns a reference, so the fallback has to outlive the call.
    static const std::string empty;
    return isString() ? std::get<std::string>(m_data) : empty;
}

const TablePtr& Value::asTable() const
{
    static const TablePtr none;
    return isTable() ? std::get<TablePtr>(m_data) : none;
}

const FunctionPtr& Value::asFunction() const
{
    static const FunctionPtr none;
    return isFunction() ? std::get<FunctionPtr>(m_data) : none;
}

Value Value::get(const Value& key) const
{
    return isTable() ? asTable()->get(key) : Value();
}

void Value::set(const Value& key, Value value)
{
    if (isTable())
        asTable()->set(key, std::move(value));
}

std::size_t Value::length() const
{
    if (isTable())
        return asTable()->length();
    if (isString())
        return asString().size();
    return 0;
}

void Value::append(Value value)
{
    // The next place is one past the unbroken run from 1. Appending nil changes nothing, so
    // list({a, nil, b}) holds a at 1 and b at 2.
    if (isTable())
        asTable()->set(Value(static_cast<double>(asTable()->length() + 1)), std::move(value));
}

Value Value::call(const std::vector<Value>& args) const
{
    // Both the pointer and the callable it points to are tested; with nothing to call, the result
    // is nil.
    if (isFunction() && *asFunction())
        return (*asFunction())(args);
    return Value();
}

bool Value::operator==(const Value& other) const
{
    // Tables and functions are equal only when they are the same object; two tables with the same
    // contents differ.
    return m_data == other.m_data;
}

bool Value::operator<(const Value& other) const
{
    // Different kinds are ordered by their place in the variant, so the switch below compares
    // values of one kind only.
    if (m_data.index() != other.m_data.index())
        return m_data.index() < other.m_data.index();
    switch (kind()) {
    case Kind::Nil:
        return false;
    case Kind::Boolean:
        return !asBool() && other.asBool();
    case Kind::Number:
        return asNumber() < other.asNumber();
    case Kind::String:
        return asString() < other.asString();
    case Kind::Table:
        // Ordering is by address, so table keys may come in another order in the next run.
        // std::less gives a consistent order for unrelated pointers, which a plain < does not
        // promise.
        return std::less<const Table*>()(asTable().get(), other.asTable().get());
    case Kind::Function:
        return std::less<const Function*>()(asFunction().get(), other.asFunction().get());
    }
    return false;
}

Value Table::get(const Value& key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? Value() : it->second;
}

void Table::set(const Value& key, Value value)
{
    if (key.isNil())
        return;
    // Storing nil removes the key, so an absent entry and a nil one are the same, and length and
    // entries() do not count it.
    if (value.isNil())
        m_entries.erase(key);
    else
        m_entries[key] = std::move(value);
}

Table::~Table()
{
    // Letting the members destroy themselves would recurse once per nested table and could exhaust
    // the stack on a long chain. For a holding b holding c, b is moved to the list, emptied of c,
    // and then dies with no entries left; c follows in the next round.
    std::vector<TablePtr> orphans;
    takeApart(orphans);
    while (!orphans.empty()) {
        TablePtr t = std::move(orphans.back());
        orphans.pop_back();
        if (t.use_count() == 1)
            t->takeApart(orphans);
    }
}

void Table::takeApart(std::vector<TablePtr>& orphans)
{
    auto handOver = [&](Value& v) {
        // Only a table whose last owner is this entry is taken over; one still used elsewhere just
        // loses a reference.
        if (auto* t = std::get_if<TablePtr>(&v.m_data); t && t->use_count() == 1)
            orphans.push_back(std::move(*t));
    };
    while (!m_entries.empty()) {
        // A key cannot be changed while it is in the map; extracting the node makes it movable.
        auto node = m_entries.extract(m_entries.begin());
        handOver(node.key());
        handOver(node.mapped());
    }
}

std::size_t Table::length() const
{
    std::size_t n = 0;
    // Counting stops at the first gap: keys 1, 2 and 4 give 2. Each call walks the whole run, so
    // filling a list by append costs more with every item.
    while (m_entries.count(Value(static_cast<double>(n + 1))))
        ++n;
    return n;
}

Value deepCopy(const Value& value)
{
    if (!value.isTable())
        return value;
    // Maps each source table to its one copy, so a table reached by two paths is copied once and
    // stays shared in the result. The map also owns the copies, which keeps the raw pointers in
    // unfilled valid.
    std::unordered_map<const Table*, Value> copies;
    // Tables copied but not yet filled, so the walk needs no stack of its own.
    std::vector<std::pair<const Table*, Table*>> unfilled;
    auto copyOf = [&](const Value& v) -> Value {
        if (!v.isTable())
            return v;
        const Table* source = v.asTable().get();
        auto [it, fresh] = copies.try_emplace(source);
        if (fresh) {
            // Registered before the entries are copied, so a table inside itself finds its copy.
            it->second = Value::table(source->klass);
            unfilled.emplace_back(source, it->second.asTable().get());
        }
        return it->second;
    };
    Value root = copyOf(value);
    while (!unfilled.empty()) {
        auto [source, copy] = unfilled.back();
        unfilled.pop_back();
        // Keys are copied like values, since a key may be a table too. Functions and the class
        // pointer stay shared with the source.
        for (const auto& [k, v] : source->entries())
            copy->set(copyOf(k), copyOf(v));
    }
    return root;
}

std::string numberText(double n)
{
    // Spelled out here because printf's text for these can differ between C libraries.
    if (std::isnan(n))
        return std::signbit(n) ? "-nan" : "nan";
    if (std::isinf(n))
        return n > 0 ? "inf" : "-inf";
    char buf[32];
    // Fourteen significant digits hide rounding noise: 0.1 + 0.2 prints as 0.3 and 3.0 as 3, but
    // 1e14 already prints as 1e+14.
    std::snprintf(buf, sizeof buf, "%.14g", n);
    return buf;
}

std::string identityText(const Table* table)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "table: %p", static_cast<const void*>(table));
    return buf;
}

std::string toText(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Nil:
        return "nil";
    case Value::Kind::Boolean:
        return value.asBool() ? "true" : "false";
    case Value::Kind::Number:
        return numberText(value.asNumber());
    case Value::Kind::String:
        return value.asString();
    case Value::Kind::Table:
        return identityText(value.asTable().get());
    case Value::Kind::Function: {
        char buf[48];
        std::snprintf(buf, sizeof buf, "function: %p", static_cast<const void*>(value.asFunction().get()));
        return buf;
    }
    }
    return "nil";
}

namespace {

std::string dumpWith(const Value& value, std::unordered_set<const Table*>& open)
{
    if (!value.isTable())
        return toText(value);
    const Table* t = value.asTable().get();
    // open holds the tables on the path from the root. At the depth limit the insert is not
    // reached, so there is nothing to erase on this way out.
    if (open.size() >= kMaxValueDepth || !open.insert(t).second)
        return identityText(t);
    std::string out = "{ ";
    for (const auto& [k, v] : t->entries()) {
        // Quotes tell the key "1" from the number 1; string values are printed without them.
        const std::string key = k.isString() ? "\"" + k.asString() + "\"" : toText(k);
        out += "[" + key + "] = " + dumpWith(v, open) + ",";
    }
    // Taken off the path again, so a table that appears twice side by side is dumped in full both
    // times and only one inside itself is cut short.
    open.erase(t);
    return out + "} ";
}

} // namespace

std::string dump(const Value& value)
{
    std::unordered_set<const Table*> open;
    return dumpWith(value, open);
}

namespace {

dev::Json jsonWith(const Value& value, std::unordered_set<const Table*>& open)
{
    switch (value.kind()) {
    case Value::Kind::Nil:
    case Value::Kind::Function:
        return nullptr;
    case Value::Kind::Boolean:
        return value.asBool();
    case Value::Kind::Number: {
        double n = value.asNumber();
        // Whole numbers are written without a fraction, 3.0 as 3. The bound lies just under 2^53,
        // up to which a double holds every integer exactly.
        if (std::floor(n) == n && std::fabs(n) < 9.0e15)
            return static_cast<long long>(n);
        return n;
    }
    case Value::Kind::String:
        return value.asString();
    case Value::Kind::Table:
        break;
    }
    const Table* t = value.asTable().get();
    // A table inside itself, or nested too deeply, becomes null.
    if (open.size() >= kMaxValueDepth || !open.insert(t).second)
        return nullptr;
    dev::Json out;
    const std::size_t n = t->length();
    // An array needs the keys 1 to n and no others. Keys 1, 2 and 4 give length 2 but three
    // entries, so they become an object with the names "1", "2" and "4"; an empty table becomes an
    // empty object.
    if (n > 0 && n == t->entries().size()) {
        out = dev::Json::array();
        for (std::size_t i = 1; i <= n; ++i)
            out.push_back(jsonWith(t->get(Value(static_cast<double>(i))), open));
    } else {
        // Two keys may give one name (1 and "1"): the later value wins, as it would by name;
        // names are found through an index, since the ordered object searches one by one.
        out = dev::Json::object();
        // Appending straight to the container skips the object's own search for the name, so
        // placed alone keeps the names unique. A repeated name keeps its first position.
        dev::Json::object_t::Container& members = *out.get_ptr<dev::Json::object_t*>();
        std::unordered_map<std::string, std::size_t> placed;
        for (const auto& [k, v] : t->entries()) {
            std::string name = toText(k);
            auto [at, fresh] = placed.emplace(name, members.size());
            if (fresh)
                members.emplace_back(std::move(name), jsonWith(v, open));
            else
                members[at->second].second = jsonWith(v, open);
        }
    }
    open.erase(t);
    return out;
}

} // namespace

dev::Json toJson(const Value& value)
{
    std::unordered_set<const Table*> open;
    return jsonWith(value, open);
}

namespace {

Value valueWith(const dev::Json& json, std::size_t depth)
{
    // Only containers are cut off at the limit; a plain value at that depth is still converted.
    if (depth >= kMaxValueDepth && (json.is_array() || json.is_object()))
        return Value();
    switch (json.type()) {
    case dev::Json::value_t::null:
    case dev::Json::value_t::discarded:
        return Value();
    case dev::Json::value_t::boolean:
        return Value(json.get<bool>());
    case dev::Json::value_t::number_integer:
    case dev::Json::value_t::number_unsigned:
    case dev::Json::value_t::number_float:
        // Integers become doubles as well, so those beyond 2^53 may be rounded.
        return Value(json.get<double>());
    case dev::Json::value_t::string:
        return Value(json.get<std::string>());
    case dev::Json::value_t::array: {
        Value list = Value::table();
        double i = 1;
        // A null item still uses up its number: [1,null,3] fills keys 1 and 3, so the list's
        // length is 1.
        for (const auto& item : json)
            list.set(Value(i++), valueWith(item, depth + 1));
        return list;
    }
    case dev::Json::value_t::object: {
        Value rec = Value::table();
        // Names stay strings even when they look like numbers, so {"1":5} has length 0 and is
        // written back as an object.
        for (const auto& [k, v] : json.items())
            rec.set(Value(k), valueWith(v, depth + 1));
        return rec;
    }
    case dev::Json::value_t::binary:
        break;
    }
    return Value();
}

} // namespace

Value fromJson(const dev::Json& json)
{
    return valueWith(json, 0);
}

} // namespace lib
