// The class registry: which library implements interface I of class C, in 1021 hashed buckets.
// A newer class version sweeps every registration of the older ones; of equal registrations the
// later added replaces the earlier in place, so the library nearest the tail of the session's
// list (the built-in library) wins a tie.
#include "plugins/runtime.h"

namespace plux {

namespace {

uint32_t bucket_of(const VuxGuid& c, const VuxGuid& i) { return (c.data1 + i.data1) % kRegistryBuckets; }

// Inserts a node; true when a duplicate registration was met.
bool registry_insert(ClassRegistry* r, RegistryNode* node, Allocator* a) {
  const VuxClassInfo& rec = *node->record;
  bool duplicate = false;
  if (rec.class_version != 0) {
    for (int b = 0; b < kRegistryBuckets; ++b) {
      for (RegistryNode** p = &r->buckets[b]; *p;) {
        RegistryNode* n = *p;
        const VuxClassInfo& o = *n->record;
        if (o.class_version == 0 || !guid_equal(o.clsid, rec.clsid)) {
          p = &n->next;
          continue;
        }
        if (rec.class_version < o.class_version) {
          allocator_free(a, node);
          return false;
        }
        if (rec.class_version > o.class_version) {
          *p = n->next;
          allocator_free(a, n);
          continue;
        }
        if (guid_equal(rec.iid, kIidClassFactory) && guid_equal(o.iid, kIidClassFactory) &&
            rec.iface_version == o.iface_version)
          duplicate = true;
        p = &n->next;
      }
    }
  }
  RegistryNode*& head = r->buckets[bucket_of(rec.clsid, rec.iid)];
  for (RegistryNode* n = head; n; n = n->next) {
    const VuxClassInfo& o = *n->record;
    if (!guid_equal(o.clsid, rec.clsid) || !guid_equal(o.iid, rec.iid)) continue;
    if (rec.class_version < o.class_version || rec.iface_version < o.iface_version) {
      allocator_free(a, node);
      return duplicate;
    }
    if (rec.class_version == o.class_version && rec.class_version != 0 && rec.iface_version == o.iface_version &&
        rec.iface_version != 0)
      duplicate = true;
    n->record = node->record;
    n->library = node->library;
    allocator_free(a, node);
    return duplicate;
  }
  node->next = head;
  head = node;
  return duplicate;
}

}  // namespace

VuxResult registry_alloc(ClassRegistry** out, Allocator* a) {
  *out = nullptr;
  auto* r = static_cast<ClassRegistry*>(allocator_alloc(a, sizeof(ClassRegistry)));
  if (!r) return VUX_E_NO_MEMORY;
  r->buckets = static_cast<RegistryNode**>(allocator_alloc(a, kRegistryBuckets * sizeof(RegistryNode*)));
  if (!r->buckets) {
    allocator_free(a, r);
    return VUX_E_NO_MEMORY;
  }
  *out = r;
  return VUX_OK;
}

void registry_free(ClassRegistry** r, Allocator* a) {
  if (!*r) return;
  for (int b = 0; b < kRegistryBuckets; ++b)
    for (RegistryNode* n = (*r)->buckets[b]; n;) {
      RegistryNode* next = n->next;
      allocator_free(a, n);
      n = next;
    }
  allocator_free(a, (*r)->buckets);
  allocator_free(a, *r);
  *r = nullptr;
}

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

int32_t registry_enumerate(ClassRegistry* r, RegistryEnumFn fn, void* user) {
  if (!r) return 0;
  for (int b = 0; b < kRegistryBuckets; ++b)
    for (RegistryNode* n = r->buckets[b]; n;) {
      RegistryNode* next = n->next;
      if (int32_t v = fn(&n->record->clsid, &n->record->iid, n->library, user)) return v;
      n = next;
    }
  return 0;
}

VuxResult registry_rebuild(Session* s) {
  s->duplicate = false;
  registry_free(&s->registry, s->alloc);
  if (VuxResult r = registry_alloc(&s->registry, s->alloc)) return r;
  for (Library* l = s->libraries; l; l = library_next(l)) {
    Dict* plugin = library_plugin_dict(l);
    if (!plugin) continue;
    const VuxClassInfo* table = nullptr;
    if (library_class_table(l, plugin, &table) != VUX_OK || !table) continue;
    bool dup = false;
    if (registry_add_table(s->registry, s->alloc, table, l, &dup) != VUX_OK) return VUX_E_NO_MEMORY;
    if (dup) s->duplicate = true;
  }
  return VUX_OK;
}

}  // namespace plux
