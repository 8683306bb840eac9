/*
 * Loads an LV2 plugin's description through lilv and copies it into plain fields: identity,
 * features, ports, parameters and UIs. load must run first. It finds and verifies the plugin, then
 * calls readPorts, readParams and readUis, which all rely on the lilvWorld and lilvPlugin it has
 * set. Node and Nodes free owned lilv results on scope exit, so each read step can fetch and drop
 * many temporary nodes. lilv's queries give parameters in no set order, so writableOrder rereads
 * the plugin's Turtle data files with serd and readParams follows that document order. findParam
 * and parseValue then work on the collected ParamInfo list.
 */
#include "PluginInfo.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <serd/serd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace gkhost
{
namespace
{
    // lilv_new_uri takes full URIs, not prefixed names, so these predicates are written out in
    // full.
    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";
    constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

    // Owns one LilvNode.
    struct Node
    {
        // The constructor is implicit, so a raw owned LilvNode* from lilv can be wrapped directly.
        // Copying is deleted so the node is freed exactly once. Wrap only nodes the caller must
        // free; borrowed nodes such as lilv_plugin_get_uri's result are read through str without
        // wrapping.
        Node (LilvNode* n = nullptr)
            : node (n)
        {
        }
        ~Node() { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        operator const LilvNode*() const noexcept { return node; }
        LilvNode* node;
    };

    // Owns a LilvNodes collection in the same way Node owns a single node, freeing it with
    // lilv_nodes_free.
    struct Nodes
    {
        Nodes (LilvNodes* n = nullptr)
            : nodes (n)
        {
        }
        ~Nodes() { lilv_nodes_free (nodes); }
        Nodes (const Nodes&) = delete;
        Nodes& operator= (const Nodes&) = delete;

        // Calls fn with each node in collection order. The nodes stay owned by the collection, so
        // fn must not free them.
        template <typename Fn> void forEach (Fn&& fn) const
        {
            LILV_FOREACH (nodes, i, nodes)
            fn (lilv_nodes_get (nodes, i));
        }

        LilvNodes* nodes;
    };

    // Returns the URI text for URI nodes and the literal text otherwise. A null node or null text
    // gives an empty string, so callers can assign without checks.
    std::string str (const LilvNode* n)
    {
        if (n == nullptr)
            return {};

        const char* s = lilv_node_is_uri (n) ? lilv_node_as_uri (n) : lilv_node_as_string (n);
        return s != nullptr ? s : "";
    }

    // Accepts only float or int literals. out is written before the finiteness test, so a
    // non-finite literal still changes out even though false is returned. Callers that ignore the
    // result keep their field's initial value when the node is missing; for example, a port with
    // no lv2:maximum keeps maximum = 1.0.
    bool number (const LilvNode* n, float& out)
    {
        if (n == nullptr || !(lilv_node_is_float (n) || lilv_node_is_int (n)))
            return false;

        out = lilv_node_as_float (n);
        return std::isfinite (out);
    }

    // Copies each node's text in collection order. Unlike Nodes, it does not take ownership of the
    // collection.
    std::vector<std::string> uris (const LilvNodes* nodes)
    {
        std::vector<std::string> out;

        LILV_FOREACH (nodes, i, nodes)
        out.push_back (str (lilv_nodes_get (nodes, i)));

        return out;
    }

    bool isDirectory (const std::string& path)
    {
        struct stat st;
        // stat follows symlinks, so a symlink to a directory also counts as a directory.
        return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
    }

    // Collects the objects of <subject> patch:writable in document order; RDF has no order, but the
    // plugin writes its parameters in the order it creates them and a host should show them so.
    struct WritableCollector
    {
        // writableOrder sets env for each data file and clears it afterwards. The callbacks use it
        // to expand prefixed names and relative URIs.
        SerdEnv* env = nullptr;
        std::string subject;
        std::vector<std::string> found;

        // Literals and blank nodes give an empty string, so they never match a predicate or
        // subject. A failed expansion also gives an empty string.
        static std::string expand (const SerdEnv* env, const SerdNode* n)
        {
            if (n->type != SERD_URI && n->type != SERD_CURIE)
                return {};

            SerdNode full = serd_env_expand_node (env, n);
            std::string s = full.buf != nullptr ? reinterpret_cast<const char*> (full.buf) : "";
            serd_node_free (&full);
            return s;
        }

        // Keeps env in step with the file's @base and @prefix directives, so later statements
        // expand against the right base and prefixes.
        static SerdStatus onBase (void* h, const SerdNode* uri)
        {
            return serd_env_set_base_uri (static_cast<WritableCollector*> (h)->env, uri);
        }

        static SerdStatus onPrefix (void* h, const SerdNode* name, const SerdNode* uri)
        {
            return serd_env_set_prefix (static_cast<WritableCollector*> (h)->env, name, uri);
        }

        // Keeps the objects of subject patch:writable in first-seen order. It drops duplicates and
        // non-URI objects, whose expansion is empty. It always returns success so the reader goes
        // on to the next statement.
        static SerdStatus onStatement (void* h, SerdStatementFlags, const SerdNode*, const SerdNode* s,
                                       const SerdNode* p, const SerdNode* o, const SerdNode*, const SerdNode*)
        {
            auto* self = static_cast<WritableCollector*> (h);

            if (expand (self->env, p) == LV2_PATCH__writable && expand (self->env, s) == self->subject)
            {
                auto obj = expand (self->env, o);

                if (!obj.empty() && std::find (self->found.begin(), self->found.end(), obj) == self->found.end())
                    self->found.push_back (obj);
            }

            return SERD_SUCCESS;
        }
    };
} // namespace

std::string portTypeName (PortInfo::Type t)
{
    switch (t)
    {
    case PortInfo::Type::audio:
        return "audio";
    case PortInfo::Type::control:
        return "control";
    case PortInfo::Type::atom:
        return "atom";
    case PortInfo::Type::cv:
        return "cv";
    case PortInfo::Type::other:
        return "other";
    }

    // Reached only for values outside the named enumerators.
    return "other";
}

// The world lives as long as this object. The header deletes copying, so the destructor frees the
// world exactly once.
PluginInfo::PluginInfo()
    : lilvWorld (lilv_world_new())
{
}

PluginInfo::~PluginInfo()
{
    lilv_world_free (lilvWorld);
}

// Loading the bundle first means the bundle's plugin is already in the world when LV2_PATH is
// scanned. Any later step that fails leaves an explanation in error and returns false.
bool PluginInfo::load (const std::string& wantedUri, const std::string& bundleDir, std::string& error)
{
    if (!bundleDir.empty())
    {
        if (!isDirectory (bundleDir))
        {
            error = "no bundle directory at " + bundleDir;
            return false;
        }

        std::string path = bundleDir;

        // bundleDir is known to be non-empty here, so back() is valid. lilv expects a bundle URI
        // that ends with a slash.
        if (path.back() != '/')
            path += '/';

        // realpath resolves relative paths and symlinks. If it fails, the slash-terminated path as
        // given is used instead.
        char* resolved = ::realpath (path.c_str(), nullptr);

        if (resolved != nullptr)
        {
            // realpath drops the trailing slash, so it is added again.
            path = std::string (resolved) + "/";
            std::free (resolved);
        }

        Node bundle (lilv_new_file_uri (lilvWorld, nullptr, path.c_str()));
        lilv_world_load_bundle (lilvWorld, bundle);
    }

    // Also for --bundle: the lv2 specifications come from LV2_PATH (plugin classes and the like).
    lilv_world_load_all (lilvWorld);

    Node uriNode (lilv_new_uri (lilvWorld, wantedUri.c_str()));
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);

    // The message names where the search took place: the bundle, or LV2_PATH with its value.
    if (lilvPlugin == nullptr)
    {
        const char* path = std::getenv ("LV2_PATH");
        error = "plugin <" + wantedUri + "> not found " +
                (bundleDir.empty() ? std::string ("in LV2_PATH=") + (path != nullptr ? path : "(unset: the default)")
                                   : "in bundle " + bundleDir) +
                "; set LV2_PATH or use --bundle DIR";
        return false;
    }

    if (!lilv_plugin_verify (lilvPlugin))
    {
        error = "the description of <" + wantedUri + "> is invalid (lilv_plugin_verify failed)";
        return false;
    }

    // uri is taken from lilv rather than from wantedUri. readParams and writableOrder then match
    // the plugin's own spelling of its URI.
    uri = str (lilv_plugin_get_uri (lilvPlugin));
    // lilv_plugin_get_name returns an owned node that must be freed. The class and other URIs here
    // are borrowed and are not wrapped.
    Node nameNode (lilv_plugin_get_name (lilvPlugin));
    name = str (nameNode);
    const auto* cls = lilv_plugin_get_class (lilvPlugin);
    classUri = str (lilv_plugin_class_get_uri (cls));
    classLabel = str (lilv_plugin_class_get_label (cls));
    bundleUri = str (lilv_plugin_get_bundle_uri (lilvPlugin));
    binaryUri = str (lilv_plugin_get_library_uri (lilvPlugin));

    Nodes req (lilv_plugin_get_required_features (lilvPlugin));
    Nodes opt (lilv_plugin_get_optional_features (lilvPlugin));
    Nodes ext (lilv_plugin_get_extension_data (lilvPlugin));
    requiredFeatures = uris (req.nodes);
    optionalFeatures = uris (opt.nodes);
    extensionData = uris (ext.nodes);

    // The order matters: readParams uses uri, which was set above.
    readPorts();
    readParams();
    readUis();
    return true;
}

// The class and property nodes are built once and reused for every port. The type tests run in the
// order audio, control, atom, cv, and the first match wins. A port matching none keeps
// Type::other.
void PluginInfo::readPorts()
{
    Node audio (lilv_new_uri (lilvWorld, LV2_CORE__AudioPort));
    Node control (lilv_new_uri (lilvWorld, LV2_CORE__ControlPort));
    Node cv (lilv_new_uri (lilvWorld, LV2_CORE__CVPort));
    Node atom (lilv_new_uri (lilvWorld, LV2_ATOM__AtomPort));
    Node input (lilv_new_uri (lilvWorld, LV2_CORE__InputPort));
    Node optional (lilv_new_uri (lilvWorld, LV2_CORE__connectionOptional));
    Node supports (lilv_new_uri (lilvWorld, LV2_ATOM__supports));
    Node minSize (lilv_new_uri (lilvWorld, LV2_RESIZE_PORT__minimumSize));
    Node designation (lilv_new_uri (lilvWorld, LV2_CORE__designation));

    const auto n = lilv_plugin_get_num_ports (lilvPlugin);

    for (uint32_t i = 0; i < n; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lilvPlugin, i);
        PortInfo p;
        p.index = i;
        p.symbol = str (lilv_port_get_symbol (lilvPlugin, port));
        Node portName (lilv_port_get_name (lilvPlugin, port));
        p.name = str (portName);
        p.isInput = lilv_port_is_a (lilvPlugin, port, input);
        p.optional = lilv_port_has_property (lilvPlugin, port, optional);

        if (lilv_port_is_a (lilvPlugin, port, audio))
            p.type = PortInfo::Type::audio;
        else if (lilv_port_is_a (lilvPlugin, port, control))
            p.type = PortInfo::Type::control;
        else if (lilv_port_is_a (lilvPlugin, port, atom))
            p.type = PortInfo::Type::atom;
        else if (lilv_port_is_a (lilvPlugin, port, cv))
            p.type = PortInfo::Type::cv;

        // lilv_port_get_range hands out owned nodes, or null for missing values, and they are
        // freed right after being read. A missing or non-numeric value keeps the PortInfo defaults
        // of 0, 0 and 1.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (lilvPlugin, port, &def, &min, &max);
        number (def, p.defaultValue);
        number (min, p.minimum);
        number (max, p.maximum);
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        Nodes sup (lilv_port_get_value (lilvPlugin, port, supports));
        p.supports = uris (sup.nodes);
        // The list is sorted so its order does not depend on lilv.
        std::sort (p.supports.begin(), p.supports.end());

        Nodes size (lilv_port_get_value (lilvPlugin, port, minSize));
        float sizeValue = 0.0f;

        // The size is truncated toward zero: 8192.7 gives 8192. A non-positive or non-numeric
        // value leaves minimumSize at 0.
        if (size.nodes != nullptr && number (lilv_nodes_get_first (size.nodes), sizeValue) && sizeValue > 0.0f)
            p.minimumSize = (uint32_t) sizeValue;

        Nodes des (lilv_port_get_value (lilvPlugin, port, designation));

        // Only the first designation is kept.
        if (des.nodes != nullptr && lilv_nodes_size (des.nodes) > 0)
            p.designation = str (lilv_nodes_get_first (des.nodes));

        ports.push_back (std::move (p));
    }
}

// Parses each of the plugin's data files with serd. The base is set to the file URI so relative
// URIs resolve as they would for lilv. c.found accumulates across files, so the result follows
// file order, then statement order. URIs already seen in an earlier file are not added again.
std::vector<std::string> PluginInfo::writableOrder() const
{
    WritableCollector c;
    c.subject = uri;
    const LilvNodes* files = lilv_plugin_get_data_uris (lilvPlugin);

    LILV_FOREACH (nodes, i, files)
    {
        const auto fileUri = str (lilv_nodes_get (files, i));
        SerdNode base = serd_node_from_string (SERD_URI, reinterpret_cast<const uint8_t*> (fileUri.c_str()));
        c.env = serd_env_new (&base);
        SerdReader* reader = serd_reader_new (SERD_TURTLE, &c, nullptr, &WritableCollector::onBase,
                                              &WritableCollector::onPrefix, &WritableCollector::onStatement, nullptr);
        serd_reader_read_file (reader, reinterpret_cast<const uint8_t*> (fileUri.c_str()));
        serd_reader_free (reader);
        serd_env_free (c.env);
        c.env = nullptr;
    }

    return c.found;
}

// one returns an owned first object for a subject and predicate, or null, and every result is
// wrapped in Node.
void PluginInfo::readParams()
{
    Node pluginNode (lilv_new_uri (lilvWorld, uri.c_str()));
    Node writable (lilv_new_uri (lilvWorld, LV2_PATCH__writable));
    Node readable (lilv_new_uri (lilvWorld, LV2_PATCH__readable));
    Node label (lilv_new_uri (lilvWorld, rdfsLabel));
    Node range (lilv_new_uri (lilvWorld, rdfsRange));
    Node minimum (lilv_new_uri (lilvWorld, LV2_CORE__minimum));
    Node maximum (lilv_new_uri (lilvWorld, LV2_CORE__maximum));
    Node def (lilv_new_uri (lilvWorld, LV2_CORE__default));
    Node portProperty (lilv_new_uri (lilvWorld, LV2_CORE__portProperty));
    Node scalePoint (lilv_new_uri (lilvWorld, LV2_CORE__scalePoint));
    Node value (lilv_new_uri (lilvWorld, rdfValue));

    const auto one = [&] (const LilvNode* subject, const LilvNode* predicate)
    { return lilv_world_get (lilvWorld, subject, predicate, nullptr); };

    Nodes w (lilv_world_find_nodes (lilvWorld, pluginNode, writable, nullptr));
    Nodes r (lilv_world_find_nodes (lilvWorld, pluginNode, readable, nullptr));
    auto writableUris = uris (w.nodes);
    const auto readableUris = uris (r.nodes);

    // Properties that are only readable are appended, so the list covers both kinds. The writable
    // and readable flags are set separately below from w and r.
    for (const auto& u : readableUris)
        if (std::find (writableUris.begin(), writableUris.end(), u) == writableUris.end())
            writableUris.push_back (u);

    // Document order first, anything else after it.
    auto ordered = writableOrder();
    // Keeps only document-ordered URIs that lilv also reports, then appends any the parse did not
    // see. Example: lilv gives {b, a, c} and the document order is [a, b]; the result is [a, b,
    // c].
    ordered.erase (
        std::remove_if (ordered.begin(), ordered.end(),
                        [&] (const std::string& u)
                        { return std::find (writableUris.begin(), writableUris.end(), u) == writableUris.end(); }),
        ordered.end());

    for (const auto& u : writableUris)
        if (std::find (ordered.begin(), ordered.end(), u) == ordered.end())
            ordered.push_back (u);

    for (const auto& u : ordered)
    {
        Node node (lilv_new_uri (lilvWorld, u.c_str()));
        ParamInfo p;
        p.uri = u;
        const auto sep = uri.size();
        // A parameter under the plugin URI U followed by ':', '#' or '/' takes the rest as its id,
        // so "U:gain" gives "gain". The size test requires at least one character after the
        // separator. Any other URI takes its text after the last ':', '#' or '/'. If there is
        // none, npos + 1 wraps to 0 and the whole URI becomes the id.
        p.id = (u.size() > sep + 1 && u.compare (0, sep, uri) == 0 && (u[sep] == ':' || u[sep] == '#' || u[sep] == '/'))
                   ? u.substr (sep + 1)
                   : u.substr (u.find_last_of (":#/") + 1);
        p.writable = lilv_nodes_contains (w.nodes, node);
        p.readable = lilv_nodes_contains (r.nodes, node);

        Node l (one (node, label));
        p.label = str (l);
        Node rg (one (node, range));
        p.range = str (rg);
        Node mn (one (node, minimum));
        Node mx (one (node, maximum));
        Node df (one (node, def));
        number (mn, p.minimum);
        number (mx, p.maximum);

        // A missing or non-numeric default falls back to the minimum read just above.
        if (!number (df, p.defaultValue))
            p.defaultValue = p.minimum;

        // Each flag is OR'd over all portProperty values, so one matching property is enough to
        // set it.
        Nodes props (lilv_world_find_nodes (lilvWorld, node, portProperty, nullptr));
        props.forEach (
            [&] (const LilvNode* prop)
            {
                const auto s = str (prop);
                p.enumeration |= s == LV2_CORE__enumeration;
                p.toggled |= s == LV2_CORE__toggled;
                p.integer |= s == LV2_CORE__integer;
            });

        Nodes points (lilv_world_find_nodes (lilvWorld, node, scalePoint, nullptr));
        points.forEach (
            [&] (const LilvNode* point)
            {
                Node pl (one (point, label));
                Node pv (one (point, value));
                ScalePoint sp;
                sp.label = str (pl);

                // Scale points without a numeric rdf:value are dropped.
                if (number (pv, sp.value))
                    p.scalePoints.push_back (sp);
            });

        // std::sort is not stable, so points with equal values may end up in either order.
        std::sort (p.scalePoints.begin(), p.scalePoints.end(),
                   [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
        params.push_back (std::move (p));
    }
}

// Only the first UI class is kept as type. Strings are copied out before lilv_uis_free releases
// the list.
void PluginInfo::readUis()
{
    auto* list = lilv_plugin_get_uis (lilvPlugin);

    LILV_FOREACH (uis, i, list)
    {
        const auto* ui = lilv_uis_get (list, i);
        UiInfo info;
        info.uri = str (lilv_ui_get_uri (ui));
        const auto* classes = lilv_ui_get_classes (ui);

        if (classes != nullptr && lilv_nodes_size (classes) > 0)
            info.type = str (lilv_nodes_get_first (classes));

        info.binary = str (lilv_ui_get_binary_uri (ui));
        uis.push_back (std::move (info));
    }

    lilv_uis_free (list);
}

// Matches on ID or URI are tried before any label, so a label equal to another parameter's ID
// resolves to that parameter. Within each pass the first match in params order wins.
const ParamInfo* PluginInfo::findParam (const std::string& key) const
{
    for (const auto& p : params)
        if (p.id == key || p.uri == key)
            return &p;

    for (const auto& p : params)
        if (p.label == key)
            return &p;

    return nullptr;
}

// Tries a number first, then "true"/"false", then a scale point label. For the number step the
// whole text must parse, so "3x" fails it. The number is clamped to the range even when minimum
// and maximum are reversed: with range 0..10, "12" gives 10. "inf" and "nan" are rejected by
// isfinite.
bool PluginInfo::parseValue (const ParamInfo& p, const std::string& text, float& value, std::string& error)
{
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);

    if (!text.empty() && end == text.c_str() + text.size() && std::isfinite (v))
    {
        value =
            (float) std::clamp (v, (double) std::min (p.minimum, p.maximum), (double) std::max (p.minimum, p.maximum));
        return true;
    }

    if (text == "true" || text == "false")
    {
        // This mapping applies to every parameter, not only toggled ones: true gives the maximum
        // and false gives the minimum.
        value = text == "true" ? p.maximum : p.minimum;
        return true;
    }

    for (size_t i = 0; i < p.scalePoints.size(); ++i)
    {
        if (p.scalePoints[i].label != text)
            continue;

        // JUCE writes a choice's scale points as normalised values (index / (count - 1)) while its
        // range and patch:Set values are plain indices; a label then stands for its index.
        const auto count = p.scalePoints.size();
        // Example: three choices, range 0..2, points 0, 0.5 and 1. Then max - min = 2 = count - 1,
        // max > 1 and the last value is 1 ≤ 1, so the label at index 1 gives 0 + 1 = 1 instead of
        // 0.5. i is the position after the sort by value done in readParams.
        const bool normalised = count > 1 && p.maximum - p.minimum == (float) (count - 1) && p.maximum > 1.0f &&
                                p.scalePoints.back().value <= 1.0f;
        value = normalised ? p.minimum + (float) i : p.scalePoints[i].value;
        return true;
    }

    // When the parameter has scale points, the error lists every accepted label.
    error = "'" + text + "' is not a value of " + p.id;

    if (!p.scalePoints.empty())
    {
        error += " (a number or one of:";

        for (const auto& sp : p.scalePoints)
            error += " \"" + sp.label + "\"";

        error += ")";
    }

    return false;
}
} // namespace gkhost
