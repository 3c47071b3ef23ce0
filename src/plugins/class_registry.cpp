// The class registry: which library implements interface I of class C, in 1021 hashed buckets.
// A newer class version sweeps every registration of the older ones; of equal registrations the
// later added replaces the earlier in place, so the library nearest the tail of the session's
// list (the built-in library) wins a tie.
#include <cstring>
#include <new>
#include <unordered_map>

#include "plugins/runtime.h"

namespace plux {

// The registry keeps only the highest version of a class, so all registrations of a class with a
// version share one: the sweep of an insertion needs to look at the nodes only when a version
// changes.
struct ClassVersions {
  // Mixes the identifier as two 8-byte halves. Multiplying the first keeps identifiers with two
  // equal halves from all hashing alike, as a plain exclusive-or of the halves would make them.
  struct Hash {
    size_t operator()(const VuxGuid& g) const {
      uint64_t a, b;
      std::memcpy(&a, &g, 8);
      std::memcpy(&b, reinterpret_cast<const uint8_t*>(&g) + 8, 8);
      return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
    }
  };
  struct Eq {
    bool operator()(const VuxGuid& a, const VuxGuid& b) const { return guid_equal(a, b); }
  };
  // The version shared by a class's versioned registrations, and how many nodes carry it. Classes
  // of version 0 have no entry.
  struct Entry {
    int32_t version = 0;
    int32_t nodes = 0;
  };
  std::unordered_map<VuxGuid, Entry, Hash, Eq> map;
};

namespace {

// Different pairs can share a bucket, so each search still compares both identifiers. First fields
// of 1000 and 100 give 1100 % 1021 = 79. The interface takes part, so one class's registrations
// are spread over many buckets.
uint32_t bucket_of(const VuxGuid& c, const VuxGuid& i) { return (c.data1 + i.data1) % kRegistryBuckets; }

void count_node(ClassRegistry* r, const VuxClassInfo& rec, int delta) {
  if (rec.class_version == 0) return;
  auto& e = r->versions->map[rec.clsid];
  e.nodes += delta;
  e.version = rec.class_version;
  if (e.nodes <= 0) r->versions->map.erase(rec.clsid);
}

// Inserts a node; true when a duplicate registration was met.
bool registry_insert(ClassRegistry* r, RegistryNode* node, Allocator* a) {
  // The node belongs to this function from here on: it is either linked into a bucket or freed,
  // and the caller must not touch it afterwards.
  const VuxClassInfo& rec = *node->record;
  bool duplicate = false;
  // A registration of version 0 skips the version table, so it neither sweeps others nor is
  // refused by the check below.
  auto known = rec.class_version != 0 ? r->versions->map.find(rec.clsid) : r->versions->map.end();
  if (known != r->versions->map.end()) {
    const int32_t v = known->second.version;
    // With version 3 known, an incoming version 2 is dropped here before any bucket is searched.
    if (rec.class_version < v) {
      allocator_free(a, node);
      return false;
    }
    // Class factories are tested apart from the general check further down: an equal interface
    // version counts as a duplicate here even when it is 0.
    if (rec.class_version == v && guid_equal(rec.iid, kIidClassFactory)) {
      for (RegistryNode* n = r->buckets[bucket_of(rec.clsid, kIidClassFactory)]; n; n = n->next)
        if (guid_equal(n->record->clsid, rec.clsid) && guid_equal(n->record->iid, kIidClassFactory) &&
            n->record->class_version == v && n->record->iface_version == rec.iface_version)
          duplicate = true;
    }
  }
  // The old entry goes first, and count_node starts a new one when the node is stored. All buckets
  // must be walked because the bucket also depends on the interface. Registrations of version 0
  // stay.
  if (known != r->versions->map.end() && rec.class_version > known->second.version) {
    r->versions->map.erase(known);
    for (int b = 0; b < kRegistryBuckets; ++b) {
      // p points at the link leading to the current node, so the head needs no special case. After
      // a removal p stays put, as it already leads to the next node.
      for (RegistryNode** p = &r->buckets[b]; *p;) {
        RegistryNode* n = *p;
        const VuxClassInfo& o = *n->record;
        if (o.class_version == 0 || !guid_equal(o.clsid, rec.clsid)) {
          p = &n->next;
          continue;
        }
        *p = n->next;  // a newer version removes every registration of the older
        allocator_free(a, n);
      }
    }
  }
  RegistryNode*& head = r->buckets[bucket_of(rec.clsid, rec.iid)];
  for (RegistryNode* n = head; n; n = n->next) {
    const VuxClassInfo& o = *n->record;
    if (!guid_equal(o.clsid, rec.clsid) || !guid_equal(o.iid, rec.iid)) continue;
    // Either version being lower loses. An incoming interface version 1 against a stored 2 is
    // freed and the stored one stays.
    if (rec.class_version < o.class_version || rec.iface_version < o.iface_version) {
      allocator_free(a, node);
      return duplicate;
    }
    if (rec.class_version == o.class_version && rec.class_version != 0 && rec.iface_version == o.iface_version &&
        rec.iface_version != 0)
      duplicate = true;
    // The stored node was not counted while its version was 0; it is now. In the other
    // replacements the count does not change, because the node is reused.
    if (o.class_version == 0 && rec.class_version != 0) count_node(r, rec, 1);
    n->record = node->record;
    n->library = node->library;
    allocator_free(a, node);
    return duplicate;
  }
  node->next = head;
  head = node;
  count_node(r, rec, 1);
  return duplicate;
}

}  // namespace

VuxResult registry_alloc(ClassRegistry** out, Allocator* a) {
  *out = nullptr;
  auto* r = static_cast<ClassRegistry*>(allocator_alloc(a, sizeof(ClassRegistry)));
  if (!r) return VUX_E_NO_MEMORY;
  r->buckets = static_cast<RegistryNode**>(allocator_alloc(a, kRegistryBuckets * sizeof(RegistryNode*)));
  // Holds a standard container, so it is made with new and must be destroyed with delete, while
  // the rest comes from the allocator.
  r->versions = new (std::nothrow) ClassVersions();
  if (!r->buckets || !r->versions) {
    allocator_free(a, r->buckets);
    delete r->versions;
    allocator_free(a, r);
    return VUX_E_NO_MEMORY;
  }
  *out = r;
  return VUX_OK;
}

// Frees the nodes but not the class records they point to. The pointer is cleared, so a second
// call does nothing.
void registry_free(ClassRegistry** r, Allocator* a) {
  if (!*r) return;
  for (int b = 0; b < kRegistryBuckets; ++b)
    for (RegistryNode* n = (*r)->buckets[b]; n;) {
      RegistryNode* next = n->next;
      allocator_free(a, n);
      n = next;
    }
  allocator_free(a, (*r)->buckets);
  delete (*r)->versions;
  allocator_free(a, *r);
  *r = nullptr;
}

// The table ends at a null class identifier, and a null table adds nothing. Nodes keep pointers
// into the table, so it must outlive them. When memory runs out, the records added so far remain.
VuxResult registry_add_table(ClassRegistry* r, Allocator* a, const VuxClassInfo* table, Library* lib,
                             bool* duplicate) {
  *duplicate = false;
  for (const VuxClassInfo* rec = table; rec && !guid_is_null(rec->clsid); ++rec) {
    RegistryNode* n = static_cast<RegistryNode*>(allocator_alloc(a, sizeof(RegistryNode)));
    if (!n) return VUX_E_NO_MEMORY;
    n->record = rec;
    n->library = lib;
    if (registry_insert(r, n, a)) *duplicate = true;
  }
  return VUX_OK;
}

// An exact class match beats a registration for any class, and versions play no part. The
// identifier handed back points into the class record or at the constant; it is not a copy.
Library* registry_lookup(ClassRegistry* r, const VuxGuid& clsid, const VuxGuid& iid, const VuxGuid** registered) {
  if (registered) *registered = nullptr;
  if (!r) return nullptr;
  for (RegistryNode* n = r->buckets[bucket_of(clsid, iid)]; n; n = n->next)
    if (guid_equal(n->record->clsid, clsid) && guid_equal(n->record->iid, iid)) {
      if (registered) *registered = &n->record->clsid;
      return n->library;
    }
  for (RegistryNode* n = r->buckets[bucket_of(kClsidAnyClass, iid)]; n; n = n->next)
    if (guid_equal(n->record->clsid, kClsidAnyClass) && guid_equal(n->record->iid, iid)) {
      if (registered) *registered = &kClsidAnyClass;
      return n->library;
    }
  return nullptr;
}

// A nonzero answer from the callback ends the walk and is returned; 0 means that it ran to the end
// or that there is no registry.
int32_t registry_enumerate(ClassRegistry* r, RegistryEnumFn fn, void* user) {
  if (!r) return 0;
  for (int b = 0; b < kRegistryBuckets; ++b)
    for (RegistryNode* n = r->buckets[b]; n;) {
      // Read before the callback runs, so the walk does not touch the node again afterwards.
      RegistryNode* next = n->next;
      if (int32_t v = fn(&n->record->clsid, &n->record->iid, n->library, user)) return v;
      n = next;
    }
  return 0;
}

// The old registry goes first, so if the new one cannot be allocated the session has none, which
// lookup and enumeration accept. Libraries are added from head to tail, which is what lets the
// later one win a tie.
VuxResult registry_rebuild(Session* s) {
  s->duplicate = false;
  registry_free(&s->registry, s->alloc);
  if (VuxResult r = registry_alloc(&s->registry, s->alloc)) return r;
  for (Library* l = s->libraries; l; l = library_next(l)) {
    Dict* plugin = library_plugin_dict(l);
    if (!plugin) continue;
    const VuxClassInfo* table = nullptr;
    // A library whose class table cannot be had is passed over and does not fail the rebuild.
    if (library_class_table(l, plugin, &table) != VUX_OK || !table) continue;
    // registry_add_table resets its flag for each table, so the results are gathered in the
    // session's flag.
    bool dup = false;
    if (registry_add_table(s->registry, s->alloc, table, l, &dup) != VUX_OK) return VUX_E_NO_MEMORY;
    if (dup) s->duplicate = true;
  }
  return VUX_OK;
}

}  // namespace plux
