/*
 * Writes a display tree as indented text, one line per object, parents before their children.
 * dumpScene starts dumpOne at depth 0, and dumpOne calls itself for a group's children, appending
 * to one shared string. The num and quoted helpers keep numbers short and texts on their line.
 */
#include "device/scenedump.h"

#include "device/shapes.h"

#include <cmath>
#include <cstdio>

namespace dev {

namespace {

// Rounds to one decimal, and %g drops trailing zeros: 12.34 gives 12.3 and 12.0 gives 12. A small
// negative such as -0.04 rounds to minus zero, which compares equal to 0 and is replaced.
std::string num(double v)
{
    double r = std::round(v * 10) / 10;
    if (r == 0)
        r = 0;  // no "-0"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", r);
    return buf;
}

// Escapes quotes, backslashes and newlines, so a text of two lines still takes one line of the
// dump.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// A hidden object returns before its children are reached, so its whole subtree is left out unless
// includeHidden is set.
void dumpOne(const DisplayObject& o, int depth, const DumpOptions& options, std::string& out)
{
    if (!o.isVisible() && !options.includeHidden)
        return;
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += o.kindName();
    if (!o.name().empty())
        line += " #" + o.name();
    const Rect b = o.contentBounds();
    line += " [" + num(b.x) + "," + num(b.y) + " " + num(b.width) + "x" + num(b.height) + "]";
    if (const auto* t = dynamic_cast<const Text*>(&o)) {
        line += " " + quoted(t->text());
        line += " font=" + t->font().family + (t->font().bold ? "-bold " : " ") + num(t->font().size);
        line += " color=" + t->color().hex();
        if (t->align() != TextAlign::Left)
            line += t->align() == TextAlign::Center ? " align=center" : " align=right";
    } else if (const auto* s = dynamic_cast<const Shape*>(&o)) {
        line += " fill=" + describePaint(s->fill());
        if (s->stroke().width > 0)
            line += " stroke=" + s->stroke().color.hex() + "/" + num(s->stroke().width);
        // Tested inside the Shape branch, as a rounded rectangle has fill and stroke to print as
        // well.
        if (const auto* rr = dynamic_cast<const RoundedRect*>(&o))
            line += " radius=" + num(rr->radius());
    } else if (const auto* l = dynamic_cast<const Line*>(&o)) {
        line += " color=" + l->color().hex() + " width=" + num(l->strokeWidth());
    } else if (const auto* im = dynamic_cast<const Image*>(&o)) {
        line += " " + quoted(im->resourceName());
        if (!im->isLoaded())
            line += " missing";
        if (im->tint())
            line += " tint=" + im->tint()->hex();
    }
    // From here on only values that differ from the defaults are printed, which keeps plain
    // objects short.
    if (o.alpha() != 1)
        line += " alpha=" + num(o.alpha());
    if (o.rotation() != 0)
        line += " rotation=" + num(o.rotation());
    if (o.xScale() != 1 || o.yScale() != 1)
        line += " scale=" + num(o.xScale()) + "," + num(o.yScale());
    if (!o.isVisible())
        line += " hidden";
    out += line;
    out += '\n';
    if (const auto* g = dynamic_cast<const Group*>(&o))
        for (const auto& c : g->children())
            dumpOne(*c, depth + 1, options, out);
}

} // namespace

std::string dumpScene(const DisplayObject& root, const DumpOptions& options)
{
    std::string out;
    dumpOne(root, 0, options, out);
    return out;
}

} // namespace dev
