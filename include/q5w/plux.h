/* plux.h: the interface between the q5w player and its plug-ins ("Plux").
 *
 * A Plux is a native shared object whose file name ends in ".p32", placed in the PLUXS folder
 * beside the player (or in a sub-folder of it, five levels deep at most). It exports the five
 * entry points declared at the end of this file, by name, with C linkage, and builds against this
 * header and nothing else of the player's.
 *
 * Every object that crosses the boundary begins with a pointer to a table of operations. Each
 * operation takes the object as its first argument. The first three operations of every table
 * are QueryInterface, AddRef and Release; most others return a 32-bit result code: 0 for
 * success, otherwise one of the VUX_E_ codes below. The tables are plain C structs of function
 * pointers in a fixed slot order; they only ever grow at their end.
 *
 * Stored records (the class-info table, values of the registry) hold no pointers.
 *
 * The header is organised by family, one section each; a later family gets a section of its own.
 */
#ifndef Q5W_PLUX_H
#define Q5W_PLUX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ==== identifiers and result codes ========================================================== */

/* 16 bytes in the usual layout. Two identifiers are the same when all 16 bytes are equal. */
typedef struct VuxGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} VuxGuid;

#define VUX_GUID_INIT(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  { (uint32_t)(a), (uint16_t)(b), (uint16_t)(c), { d0, d1, d2, d3, d4, d5, d6, d7 } }

typedef int32_t VuxResult;

/* A movable memory block of the host (its handle value; 0 for none). */
typedef uintptr_t VuxHandle;

#define VUX_OK 0
#define VUX_E_NOT_FOUND ((VuxResult)0x80040001u)
#define VUX_E_NO_MEMORY ((VuxResult)0x80040002u)
#define VUX_E_BUSY ((VuxResult)0x80040003u)
#define VUX_E_NO_INTERFACE ((VuxResult)0x80040004u)
#define VUX_E_NO_CLASS ((VuxResult)0x80040005u)
#define VUX_E_NO_FILE ((VuxResult)0x80040006u)
#define VUX_E_NO_PROC ((VuxResult)0x80040008u)
#define VUX_E_LOAD_FAILED ((VuxResult)0x80040009u)
#define VUX_E_NOT_LOADED ((VuxResult)0x8004000Au)
#define VUX_E_BAD_HOST ((VuxResult)0x80040012u)
#define VUX_E_BAD_STATE ((VuxResult)0x80040014u)
#define VUX_E_DUPLICATE ((VuxResult)0x80040016u)
#define VUX_E_NOT_IMPLEMENTED ((VuxResult)0x80040017u)
#define VUX_E_NO_KEY ((VuxResult)0x8004002Au)
#define VUX_E_BAD_KIND ((VuxResult)0x8004002Bu)
#define VUX_E_BAD_LENGTH ((VuxResult)0x8004002Du)
#define VUX_E_STREAM_CLOSED ((VuxResult)0x80040050u)
#define VUX_E_STREAM_OPEN ((VuxResult)0x80040051u)
#define VUX_E_STREAM_PARAM ((VuxResult)0x80040052u)
#define VUX_E_IO ((VuxResult)0x80040053u)
#define VUX_E_END_OF_FILE ((VuxResult)0x80040054u)
#define VUX_E_ACCESS ((VuxResult)0x80040055u)
#define VUX_E_SEEK_RANGE ((VuxResult)0x80040056u)
#define VUX_E_BUFFER_FULL ((VuxResult)0x80040058u)
#define VUX_E_UNSUPPORTED ((VuxResult)0x800407D0u)
#define VUX_E_NOT_NUMBER ((VuxResult)0x800407D9u)
#define VUX_E_NOT_STRING ((VuxResult)0x800407DCu)
#define VUX_E_NOT_POINT ((VuxResult)0x800407DDu)
#define VUX_E_NOT_RECT ((VuxResult)0x800407DEu)
#define VUX_E_SCRIPT_FIRST ((VuxResult)0x80041365u)
#define VUX_E_SCRIPT_LAST ((VuxResult)0x80041391u)

/* ==== the common object ====================================================================== */

typedef struct VuxUnknown VuxUnknown;

/* The first three slots of every table. They take the object as a VuxUnknown whatever its
 * interface, so that any object can be counted and asked through them alike; the macros below
 * make the calls for an object of any interface type. */
#define VUX_UNKNOWN_SLOTS(T)                                                     \
  VuxResult (*QueryInterface)(VuxUnknown * self, const VuxGuid* iid, void** out); \
  uint32_t (*AddRef)(VuxUnknown * self);                                        \
  uint32_t (*Release)(VuxUnknown * self)
#define VUX_QUERY(obj, iid, out) ((obj)->ops->QueryInterface((VuxUnknown*)(obj), (iid), (out)))
#define VUX_ADDREF(obj) ((obj)->ops->AddRef((VuxUnknown*)(obj)))
#define VUX_RELEASE(obj) ((obj)->ops->Release((VuxUnknown*)(obj)))

typedef struct VuxUnknownOps {
  VUX_UNKNOWN_SLOTS(VuxUnknown);
} VuxUnknownOps;
struct VuxUnknown {
  const VuxUnknownOps* ops;
};

/* ==== the runtime: allocator, host callback, class factories ================================= */

typedef struct VuxAllocator VuxAllocator;
typedef struct VuxAllocatorOps {
  VUX_UNKNOWN_SLOTS(VuxAllocator);
  /* n zero-filled bytes, or null. */
  void* (*Alloc)(VuxAllocator* self, uint32_t n);
  /* null is ignored. */
  void (*Free)(VuxAllocator* self, void* p);
} VuxAllocatorOps;
#define VUX_ALLOCATOR_MAGIC 0xCA110C99u
struct VuxAllocator {
  const VuxAllocatorOps* ops;
  uint32_t magic; /* VUX_ALLOCATOR_MAGIC */
};

typedef struct VuxRegistryCache VuxRegistryCache;
typedef struct VuxStream VuxStream;

/* The host callback object: handed to every class form's instance and to class factories. */
typedef struct VuxCallback VuxCallback;
typedef struct VuxCallbackOps {
  VUX_UNKNOWN_SLOTS(VuxCallback);
  VuxResult (*CreateInstance)(VuxCallback* self, const VuxGuid* clsid, const VuxGuid* iid, void** out);
  /* The registry with one reference added, or null. */
  VuxRegistryCache* (*GetRegistry)(VuxCallback* self);
  /* Sets *out to null when code is not 0; returns code. */
  VuxResult (*CheckResult)(VuxCallback* self, VuxResult code, void** out);
  VuxResult (*Reserved)(VuxCallback* self, void* a, void* b);
} VuxCallbackOps;
struct VuxCallback {
  const VuxCallbackOps* ops;
};

typedef struct VuxClassFactory VuxClassFactory;
typedef struct VuxClassFactoryOps {
  VUX_UNKNOWN_SLOTS(VuxClassFactory);
  VuxResult (*CreateInstance)(VuxClassFactory* self, VuxUnknown* outer, const VuxGuid* iid, void** out);
  VuxResult (*LockServer)(VuxClassFactory* self, int32_t lock);
  /* Asked for first: creation with the host callback object. */
  VuxResult (*CreateWithHost)(VuxClassFactory* self, VuxUnknown* outer, const VuxGuid* iid, void** out,
                              VuxCallback* host);
} VuxClassFactoryOps;
struct VuxClassFactory {
  const VuxClassFactoryOps* ops;
};

/* The header of an instance that the host builds from a class form. The instance's own data
 * follows it (zero-filled); the size a class form gives counts the header too. */
typedef struct VuxClassInstance {
  const VuxUnknownOps* ops;
  void* library;          /* the host's, opaque */
  VuxCallback* callback;  /* no reference of the instance's own */
  VuxAllocator* allocator;
  const VuxGuid* clsid;   /* as registered */
  int32_t refs;
  int32_t reserved;
} VuxClassInstance;
#define VUX_INSTANCE_DATA(inst) ((void*)((char*)(inst) + sizeof(VuxClassInstance)))

typedef VuxResult (*VuxInitFn)(VuxClassInstance* instance);
typedef void (*VuxTermFn)(VuxClassInstance* instance);

/* One record of a class-info table (40 bytes); a table ends with a record whose class id is all
 * zero. A class is creatable when its table holds a record for VUX_IID_CLASS_FACTORY. */
typedef struct VuxClassInfo {
  VuxGuid clsid;
  int32_t class_version;  /* 0: no version */
  VuxGuid iid;
  int32_t iface_version;  /* 0: no version */
} VuxClassInfo;

/* ==== the registry: dictionaries, lists, the registry cache ================================== */

/* Entry kinds of a dictionary. */
enum {
  VUX_KIND_DICT = 1,   /* a nested dictionary */
  VUX_KIND_OBJECT = 2, /* an object; never stored */
  VUX_KIND_INT = 3,
  VUX_KIND_DWORD = 4,
  VUX_KIND_INT64 = 5,
  VUX_KIND_FLAG = 6,
  VUX_KIND_GUID = 7,
  VUX_KIND_BYTES = 8,
  VUX_KIND_TEXT = 9,
  VUX_KIND_QWORD = 10,
  VUX_KIND_QWORD2 = 11,
  VUX_KIND_OWORD = 12
};

typedef struct VuxDictionary VuxDictionary;
typedef struct VuxDictionaryOps {
  VUX_UNKNOWN_SLOTS(VuxDictionary);
  VuxResult (*Reserve)(VuxDictionary* self, int32_t n);
  VuxResult (*NewChild)(VuxDictionary* self, VuxDictionary** out, const char* name);
  VuxResult (*Get)(VuxDictionary* self, int32_t kind, void* buffer, uint32_t size, const char* name);
  VuxResult (*Put)(VuxDictionary* self, int32_t kind, const void* data, uint32_t length, const char* name);
  VuxResult (*Remove)(VuxDictionary* self, const char* name);
  VuxResult (*Count)(VuxDictionary* self, int32_t* out);
  VuxResult (*EntryAt)(VuxDictionary* self, int32_t index, int32_t* kind, uint32_t* length, const char** name);
  VuxResult (*Info)(VuxDictionary* self, int32_t* kind, uint32_t* length, const char* name);
  const char* (*Name)(VuxDictionary* self, const char* text);
} VuxDictionaryOps;
struct VuxDictionary {
  const VuxDictionaryOps* ops;
};

typedef struct VuxDictIter {
  VuxDictionary* current;
  VuxDictionary* next;
} VuxDictIter;

typedef struct VuxDictList VuxDictList;
typedef struct VuxDictListOps {
  VUX_UNKNOWN_SLOTS(VuxDictList);
  VuxResult (*Clear)(VuxDictList* self);
  VuxResult (*PushFront)(VuxDictList* self, VuxDictionary* d);
  VuxResult (*Reverse)(VuxDictList* self);
  VuxResult (*Remove)(VuxDictList* self, VuxDictionary* d);
  VuxResult (*IndexOf)(VuxDictList* self, VuxDictionary* d, int32_t* out);
  VuxResult (*First)(VuxDictList* self, VuxDictIter* it); /* -1 when empty */
  VuxResult (*Next)(VuxDictList* self, VuxDictIter* it);  /* -1 at the end */
} VuxDictListOps;
struct VuxDictList {
  const VuxDictListOps* ops;
};

typedef VuxResult (*VuxFileEnumFn)(VuxDictionary* file, const char* path, uint32_t time_low, uint32_t time_high,
                                   int32_t os_type, void* user);
typedef VuxResult (*VuxPluginEnumFn)(VuxDictionary* plugin, void* user);
typedef VuxResult (*VuxRegEnumFn)(VuxDictionary* registration, const VuxGuid* clsid, const VuxGuid* iid, void* user);
typedef VuxResult (*VuxWalkFn)(VuxDictionary* file, const char* path, uint32_t time_low, uint32_t time_high,
                               int32_t os_type, VuxDictionary* plugin, VuxDictionary* registration,
                               const VuxGuid* clsid, const VuxGuid* iid, void* user);

typedef struct VuxRegistryCacheOps {
  VUX_UNKNOWN_SLOTS(VuxRegistryCache);
  VuxResult (*EnumFiles)(VuxRegistryCache* self, VuxFileEnumFn fn, void* user);
  VuxResult (*EnumPlugins)(VuxRegistryCache* self, VuxPluginEnumFn fn, void* user);
  VuxResult (*EnumRegistrations)(VuxRegistryCache* self, VuxRegEnumFn fn, void* user);
  VuxResult (*SetAlwaysRegister)(VuxRegistryCache* self, VuxDictionary* plugin);
  VuxResult (*AddRegistration)(VuxRegistryCache* self, VuxDictionary* plugin, const VuxGuid* clsid,
                               const VuxGuid* iid, VuxDictionary** out);
  VuxResult (*GetSharedInstance)(VuxRegistryCache* self, VuxDictionary* registration, const VuxGuid* iid, void** out);
  VuxResult (*CreateForRegistration)(VuxRegistryCache* self, VuxDictionary* registration, const VuxGuid* iid,
                                     void** out);
  VuxResult (*WalkFolder)(VuxRegistryCache* self, const char* folder, int32_t depth, VuxWalkFn fn, void* user);
  VuxResult (*FilePath)(VuxRegistryCache* self, VuxDictionary* file, char* buffer, uint32_t size);
  /* Slots 12 and up belong to the host. */
} VuxRegistryCacheOps;
struct VuxRegistryCache {
  const VuxRegistryCacheOps* ops;
};

/* A plug-in's self-registration: asked once, or again when its file changed. */
typedef struct VuxRegister VuxRegister;
typedef struct VuxRegisterOps {
  VUX_UNKNOWN_SLOTS(VuxRegister);
  VuxResult (*Register)(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin);
} VuxRegisterOps;
struct VuxRegister {
  const VuxRegisterOps* ops;
};

/* An object made for a registration is given its registration dictionary. */
typedef struct VuxRegInit VuxRegInit;
typedef struct VuxRegInitOps {
  VUX_UNKNOWN_SLOTS(VuxRegInit);
  VuxResult (*Init)(VuxRegInit* self, VuxDictionary* registration);
} VuxRegInitOps;
struct VuxRegInit {
  const VuxRegInitOps* ops;
};

/* Start and stop notifications (one operation, no argument). */
typedef struct VuxNotifyOnce VuxNotifyOnce;
typedef struct VuxNotifyOnceOps {
  VUX_UNKNOWN_SLOTS(VuxNotifyOnce);
  VuxResult (*Notify)(VuxNotifyOnce* self);
} VuxNotifyOnceOps;
struct VuxNotifyOnce {
  const VuxNotifyOnceOps* ops;
};

/* ==== streams ================================================================================= */

/* Access: 0 read, 1 read and write, 2 write. Positioning: 0 fixed, 1 or 2 the position may be set.
 * The stream operations stand in this order after the counting slots of every stream interface. */
#define VUX_STREAM_SLOTS                                                                    \
  VuxResult (*Open)(VuxStream * self, int32_t access, int32_t positioning);                 \
  VuxResult (*Close)(VuxStream * self);                                                     \
  VuxResult (*Read)(VuxStream * self, void* buffer, uint32_t count, uint32_t* done);        \
  VuxResult (*Peek)(VuxStream * self, void* buffer, uint32_t count, uint32_t* done);        \
  VuxResult (*Write)(VuxStream * self, const void* buffer, uint32_t count, uint32_t* done); \
  VuxResult (*GetPosition)(VuxStream * self, uint32_t* out);                                \
  VuxResult (*SetPosition)(VuxStream * self, uint32_t position);                            \
  VuxResult (*GetSize)(VuxStream * self, uint32_t* out);                                    \
  VuxResult (*Flush)(VuxStream * self);                                                     \
  VuxResult (*GetOpenParameters)(VuxStream * self, int32_t* access, int32_t* positioning)
typedef struct VuxStreamOps {
  VUX_UNKNOWN_SLOTS(VuxStream);
  VUX_STREAM_SLOTS;
} VuxStreamOps;
struct VuxStream {
  const VuxStreamOps* ops;
};

/* The file stream's interface: the stream operations, then the file it reads (a path as the
 * program names files) and the size of its read buffer (0: 1024 bytes). Set while it is closed. */
typedef struct VuxFileStream VuxFileStream;
typedef struct VuxFileStreamOps {
  VUX_UNKNOWN_SLOTS(VuxFileStream);
  VUX_STREAM_SLOTS;
  VuxResult (*SetFile)(VuxFileStream* self, const char* path, uint32_t buffer_size);
} VuxFileStreamOps;
struct VuxFileStream {
  const VuxFileStreamOps* ops;
};

/* The control of a stream over one memory block (handles are the host's memory handles). */
typedef struct VuxHandleStreamControl VuxHandleStreamControl;
typedef struct VuxHandleStreamControlOps {
  VUX_UNKNOWN_SLOTS(VuxHandleStreamControl);
  /* capacity 0: growable. handle null: a new zeroed block. The stream takes the handle. */
  VuxResult (*SetBuffer)(VuxHandleStreamControl* self, uint32_t capacity, int32_t allowed_access, VuxHandle handle,
                         uint32_t length, uint32_t growth);
  VuxResult (*TakeBuffer)(VuxHandleStreamControl* self, VuxHandle* handle, uint32_t* size);
  VuxResult (*AttachRecord)(VuxHandleStreamControl* self, const void* record_reference);
  VuxResult (*LockBuffer)(VuxHandleStreamControl* self, void** address);
  VuxResult (*UnlockBuffer)(VuxHandleStreamControl* self);
  VuxResult (*DeleteRecordAtEnd)(VuxHandleStreamControl* self);
} VuxHandleStreamControlOps;
struct VuxHandleStreamControl {
  const VuxHandleStreamControlOps* ops;
};

#define VUX_IID_STREAM VUX_GUID_INIT(0xAC734D52, 0x005D, 0x042A, 0, 0, 0x08, 0, 0x07, 0x16, 0x0D, 0xC3)

/* ==== values and lists ========================================================================== */

/* A value a plug-in holds: tag and payload. Tags: 0 void, 1 integer (payload the number), 2 float
 * (payload the address of an 8-byte block holding the double), 3 string (payload a VuxHandle of
 * NUL-terminated text), 4 symbol (its number), 5 point, 6 rect, 7 list, 8 property list (payload
 * the container's reference number). A value owns what its payload names; ValueAddRef makes a
 * copied value the owner of storage of its own, ValueRelease gives it up and leaves it void. */
typedef struct VuxValue {
  uint32_t tag;
  uint32_t reserved;
  uintptr_t payload;
} VuxValue;

enum { VUX_VALUE_VOID = 0, VUX_VALUE_INT = 1, VUX_VALUE_FLOAT = 2, VUX_VALUE_STRING = 3, VUX_VALUE_SYMBOL = 4,
       VUX_VALUE_POINT = 5, VUX_VALUE_RECT = 6, VUX_VALUE_LIST = 7, VUX_VALUE_PROPLIST = 8 };
/* Type codes the value-type operation reports (and the conversion takes). */
enum { VUX_TYPE_VOID = 0, VUX_TYPE_INT = 1, VUX_TYPE_SYMBOL = 2, VUX_TYPE_STRING = 3, VUX_TYPE_FLOAT = 6,
       VUX_TYPE_LIST = 7, VUX_TYPE_POINT = 8, VUX_TYPE_RECT = 9, VUX_TYPE_PROPLIST = 10 };

/* The value operations (slots 3-23); the utility interface offers them again as its slots 8-28. */
#define VUX_VALUE_SLOTS(T)                                                                           \
  VuxResult (*SymbolFromText)(T * self, const char* text, int32_t* out);                            \
  VuxResult (*SymbolToText)(T * self, int32_t symbol, char* buffer, int32_t size);                  \
  VuxResult (*ValueType)(T * self, const VuxValue* v, int32_t* out);                                \
  VuxResult (*ValueAddRef)(T * self, VuxValue* v);                                                  \
  VuxResult (*ValueRelease)(T * self, VuxValue* v);                                                 \
  VuxResult (*ToInteger)(T * self, const VuxValue* v, int32_t* out);                                \
  VuxResult (*ToSymbol)(T * self, const VuxValue* v, int32_t* out);                                 \
  VuxResult (*ToFloat)(T * self, const VuxValue* v, double* out);                                   \
  VuxResult (*StringLength)(T * self, const VuxValue* v, int32_t* out);                             \
  VuxResult (*StringToBuffer)(T * self, const VuxValue* v, char* buffer, int32_t size);             \
  VuxResult (*LockString)(T * self, const VuxValue* v, const char** out);                           \
  VuxResult (*UnlockString)(T * self, const VuxValue* v);                                           \
  VuxResult (*PointToCoords)(T * self, const VuxValue* v, int32_t* vertical, int32_t* horizontal); \
  VuxResult (*RectToCoords)(T * self, const VuxValue* v, int32_t* top, int32_t* left, int32_t* bottom, \
                            int32_t* right);                                                        \
  VuxResult (*IntegerToValue)(T * self, int32_t i, VuxValue* out);                                  \
  VuxResult (*SymbolToValue)(T * self, int32_t symbol, VuxValue* out);                              \
  VuxResult (*FloatToValue)(T * self, double d, VuxValue* out);                                     \
  VuxResult (*TextToValue)(T * self, const char* text, VuxValue* out);                              \
  VuxResult (*HostHandleToString)(T * self, int32_t handle, VuxValue* out);                         \
  VuxResult (*PointToValue)(T * self, int32_t vertical, int32_t horizontal, VuxValue* out);         \
  VuxResult (*RectToValue)(T * self, int32_t top, int32_t left, int32_t bottom, int32_t right, VuxValue* out)

typedef struct VuxHostValues VuxHostValues;
typedef struct VuxHostValuesOps {
  VUX_UNKNOWN_SLOTS(VuxHostValues);
  VUX_VALUE_SLOTS(VuxHostValues);
} VuxHostValuesOps;
struct VuxHostValues {
  const VuxHostValuesOps* ops;
};

typedef struct VuxHostValues2 VuxHostValues2;
typedef struct VuxHostValues2Ops {
  VUX_UNKNOWN_SLOTS(VuxHostValues2);
  /* target: VUX_TYPE_INT, VUX_TYPE_STRING or VUX_TYPE_FLOAT; out is a new value. */
  VuxResult (*Convert)(VuxHostValues2* self, const VuxValue* v, int32_t target, VuxValue* out);
} VuxHostValues2Ops;
struct VuxHostValues2 {
  const VuxHostValues2Ops* ops;
};

/* Lists: the list value is borrowed (it keeps its one reference); positions are 1-based; results
 * are new values the caller owns. Count answers as its result. */
typedef struct VuxHostLists VuxHostLists;
typedef struct VuxHostListsOps {
  VUX_UNKNOWN_SLOTS(VuxHostLists);
  VuxResult (*NewList)(VuxHostLists* self, VuxValue* out);
  VuxResult (*Append)(VuxHostLists* self, VuxValue* list, const VuxValue* v);
  VuxResult (*Count)(VuxHostLists* self, VuxValue* list);
  VuxResult (*GetAt)(VuxHostLists* self, VuxValue* list, int32_t position, VuxValue* out);
  VuxResult (*SetAt)(VuxHostLists* self, VuxValue* list, int32_t position, const VuxValue* v);
  VuxResult (*NewPropList)(VuxHostLists* self, VuxValue* out);
  VuxResult (*AddProp)(VuxHostLists* self, VuxValue* list, const VuxValue* prop, const VuxValue* v);
  VuxResult (*GetProp)(VuxHostLists* self, VuxValue* list, const VuxValue* prop, VuxValue* out);
  VuxResult (*SetProp)(VuxHostLists* self, VuxValue* list, const VuxValue* prop, const VuxValue* v);
  VuxResult (*PropAt)(VuxHostLists* self, VuxValue* list, int32_t position, VuxValue* out);
} VuxHostListsOps;
struct VuxHostLists {
  const VuxHostListsOps* ops;
};

typedef struct VuxHostLinearList VuxHostLinearList;
typedef struct VuxHostLinearListOps {
  VUX_UNKNOWN_SLOTS(VuxHostLinearList);
  VuxResult (*New)(VuxHostLinearList* self, VuxValue* out);
  VuxResult (*Count)(VuxHostLinearList* self, VuxValue* list);
  VuxResult (*GetAt)(VuxHostLinearList* self, VuxValue* list, int32_t position, VuxValue* out);
  VuxResult (*SetAt)(VuxHostLinearList* self, VuxValue* list, int32_t position, const VuxValue* v);
  VuxResult (*Append)(VuxHostLinearList* self, VuxValue* list, const VuxValue* v);
  VuxResult (*Find)(VuxHostLinearList* self, VuxValue* list, const VuxValue* v, int32_t* position);
  VuxResult (*InsertAt)(VuxHostLinearList* self, VuxValue* list, int32_t position, const VuxValue* v);
  VuxResult (*DeleteAt)(VuxHostLinearList* self, VuxValue* list, int32_t position);
} VuxHostLinearListOps;
struct VuxHostLinearList {
  const VuxHostLinearListOps* ops;
};

typedef struct VuxHostPropList VuxHostPropList;
typedef struct VuxHostPropListOps {
  VUX_UNKNOWN_SLOTS(VuxHostPropList);
  VuxResult (*New)(VuxHostPropList* self, VuxValue* out);
  VuxResult (*Count)(VuxHostPropList* self, VuxValue* list);
  VuxResult (*PairAt)(VuxHostPropList* self, VuxValue* list, int32_t position, VuxValue* prop, VuxValue* value);
  VuxResult (*SetPairAt)(VuxHostPropList* self, VuxValue* list, int32_t position, const VuxValue* prop,
                         const VuxValue* value);
  VuxResult (*Add)(VuxHostPropList* self, VuxValue* list, const VuxValue* prop, const VuxValue* v);
  VuxResult (*Get)(VuxHostPropList* self, VuxValue* list, const VuxValue* prop, VuxValue* out);
  VuxResult (*Set)(VuxHostPropList* self, VuxValue* list, const VuxValue* prop, const VuxValue* v);
  VuxResult (*FindValue)(VuxHostPropList* self, VuxValue* list, const VuxValue* v, int32_t* position);
  /* The value comes before the property here. */
  VuxResult (*InsertPairAt)(VuxHostPropList* self, VuxValue* list, int32_t position, const VuxValue* v,
                            const VuxValue* prop);
  VuxResult (*DeleteAt)(VuxHostPropList* self, VuxValue* list, int32_t position);
  VuxResult (*DeleteProp)(VuxHostPropList* self, VuxValue* list, const VuxValue* prop);
} VuxHostPropListOps;
struct VuxHostPropList {
  const VuxHostPropListOps* ops;
};

/* ==== utilities: handles, information, utility and window services, progress ================ */

/* Handles are numbers from 1 (0: none) of blocks the host keeps for the plug-in. */
typedef struct VuxHostHandles VuxHostHandles;
typedef struct VuxHostHandlesOps {
  VUX_UNKNOWN_SLOTS(VuxHostHandles);
  int32_t (*Alloc)(VuxHostHandles* self, uint32_t size);
  int32_t (*AllocZeroed)(VuxHostHandles* self, uint32_t size);
  VuxResult (*Free)(VuxHostHandles* self, int32_t handle);
  uint32_t (*Size)(VuxHostHandles* self, int32_t handle);
  int32_t (*Resize)(VuxHostHandles* self, int32_t handle, uint32_t size); /* 1 when resized */
  void* (*Lock)(VuxHostHandles* self, int32_t handle);
  VuxResult (*Unlock)(VuxHostHandles* self, int32_t handle);
  uint32_t (*FreeMemory)(VuxHostHandles* self);
} VuxHostHandlesOps;
struct VuxHostHandles {
  const VuxHostHandlesOps* ops;
};

typedef struct VuxHostHandleExport VuxHostHandleExport;
typedef struct VuxHostHandleExportOps {
  VUX_UNKNOWN_SLOTS(VuxHostHandleExport);
  /* The block itself; the number is free again and the block the caller's. */
  VuxHandle (*Take)(VuxHostHandleExport* self, int32_t handle);
} VuxHostHandleExportOps;
struct VuxHostHandleExport {
  const VuxHostHandleExportOps* ops;
};

/* Selectors: 1 the kind of player, 4 the program file, 5 the product name, 6 the version. */
typedef struct VuxHostAppInfo VuxHostAppInfo;
typedef struct VuxHostAppInfoOps {
  VUX_UNKNOWN_SLOTS(VuxHostAppInfo);
  VuxResult (*GetText)(VuxHostAppInfo* self, int32_t selector, char* buffer, int32_t size);
} VuxHostAppInfoOps;
struct VuxHostAppInfo {
  const VuxHostAppInfoOps* ops;
};

typedef intptr_t (*VuxDialogProc)(uintptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
/* A slot this host does not offer: it answers VUX_E_UNSUPPORTED. */
typedef VuxResult (*VuxNotOffered)(void);

typedef struct VuxHostUtils VuxHostUtils;
typedef struct VuxHostUtilsOps {
  VUX_UNKNOWN_SLOTS(VuxHostUtils);
  VuxNotOffered NotOffered3to7[5];
  VUX_VALUE_SLOTS(VuxHostUtils);
  VuxResult (*CreateContext)(VuxHostUtils* self, const void* description, void** out);
  VuxNotOffered NotOffered30to33[4];
  VuxNotOffered Ignored34;
  VuxNotOffered NotOffered35to40[6];
  int32_t (*Dialog)(VuxHostUtils* self, uintptr_t instance, const char* name, VuxDialogProc proc);
  VuxResult (*ProgramHandles)(VuxHostUtils* self, uintptr_t* instance, uintptr_t* window);
  VuxResult (*NearestPaletteIndex)(VuxHostUtils* self, const uint8_t* rgb, uint8_t* index);
  VuxResult (*PaletteColour)(VuxHostUtils* self, int32_t index, uint8_t* rgb);
  int32_t (*DialogParam)(VuxHostUtils* self, uintptr_t instance, const char* name, VuxDialogProc proc, intptr_t param);
  VuxNotOffered Ignored46;
  VuxNotOffered Ignored47;
} VuxHostUtilsOps;
struct VuxHostUtils {
  const VuxHostUtilsOps* ops;
};

typedef struct VuxHostUtils2 VuxHostUtils2;
typedef struct VuxHostUtils2Ops {
  VUX_UNKNOWN_SLOTS(VuxHostUtils2);
  VuxNotOffered NotOffered3to7[5];
  VuxResult (*CreateContext)(VuxHostUtils2* self, const void* description, void** out);
  VuxResult (*NearestPaletteIndex)(VuxHostUtils2* self, const uint8_t* rgb, uint8_t* index);
  VuxResult (*PaletteColour)(VuxHostUtils2* self, int32_t index, uint8_t* rgb);
} VuxHostUtils2Ops;
struct VuxHostUtils2 {
  const VuxHostUtils2Ops* ops;
};

typedef struct VuxHostWindows VuxHostWindows;
typedef struct VuxHostWindowsOps {
  VUX_UNKNOWN_SLOTS(VuxHostWindows);
  VuxNotOffered NotOffered3to6[4];
  VuxNotOffered Ignored7;
  VuxNotOffered NotOffered8to13[6];
} VuxHostWindowsOps;
struct VuxHostWindows {
  const VuxHostWindowsOps* ops;
};

typedef struct VuxHostWindows2 VuxHostWindows2;
typedef struct VuxHostWindows2Ops {
  VUX_UNKNOWN_SLOTS(VuxHostWindows2);
  int32_t (*Dialog)(VuxHostWindows2* self, uintptr_t instance, const char* name, VuxDialogProc proc);
  VuxResult (*ProgramHandles)(VuxHostWindows2* self, uintptr_t* instance, uintptr_t* window);
  int32_t (*DialogParam)(VuxHostWindows2* self, uintptr_t instance, const char* name, VuxDialogProc proc,
                         intptr_t param);
  VuxNotOffered Ignored6;
  VuxNotOffered Ignored7;
} VuxHostWindows2Ops;
struct VuxHostWindows2 {
  const VuxHostWindows2Ops* ops;
};

/* The program's progress dialog: the bar runs from 0 to 1000. */
typedef struct VuxHostProgress VuxHostProgress;
typedef struct VuxHostProgressOps {
  VUX_UNKNOWN_SLOTS(VuxHostProgress);
  VuxResult (*Open)(VuxHostProgress* self, int32_t show_cancel);
  VuxResult (*SetTitle)(VuxHostProgress* self, const char* text);
  VuxResult (*SetText)(VuxHostProgress* self, const char* text);
  VuxResult (*SetPosition)(VuxHostProgress* self, int32_t done, int32_t total);
  int32_t (*Pump)(VuxHostProgress* self); /* 1 when the user asked to stop */
  VuxResult (*Close)(VuxHostProgress* self);
} VuxHostProgressOps;
struct VuxHostProgress {
  const VuxHostProgressOps* ops;
};

/* ==== graphics contexts ======================================================================== */

/* Where to draw. kind 1: a window (dc and its window in object); 2: a DIB (object the address of
 * its BITMAPINFO, bits the address of its pixels); 3: a device context with a bitmap (object). */
typedef struct VuxContextDescription {
  uint32_t kind;
  uint32_t dc;
  uintptr_t object;
  uintptr_t bits;
  uintptr_t reserved;
} VuxContextDescription;

/* Rectangles cross as top, left, bottom, right. */
typedef struct VuxRect {
  int32_t top, left, bottom, right;
} VuxRect;

/* Foreground and background: red, green, blue, flag (1: the colour; 0: red is a palette index). */
typedef struct VuxColours {
  uint8_t fore[4];
  uint8_t back[4];
} VuxColours;

typedef struct VuxGraphicsContext VuxGraphicsContext;
typedef struct VuxGraphicsContextOps {
  VUX_UNKNOWN_SLOTS(VuxGraphicsContext);
  VuxResult (*Bounds)(VuxGraphicsContext* self, VuxRect* out);
  VuxResult (*Depth)(VuxGraphicsContext* self, int32_t* bits_per_pixel);
  VuxResult (*Description)(VuxGraphicsContext* self, VuxContextDescription* out);
  VuxResult (*SetDescription)(VuxGraphicsContext* self, const VuxContextDescription* d); /* -1 when fixed */
  /* mode 0 copy, 1 and 36 white transparent, 8 white from the edges transparent, 2 source erase,
   * 3 merge paint, 4 inverted copy, 6 inverted erase. */
  VuxResult (*Draw)(VuxGraphicsContext* self, const VuxRect* dst, VuxGraphicsContext* source, const VuxRect* src,
                    int32_t mode, const VuxColours* colours, uintptr_t clip_region);
} VuxGraphicsContextOps;
struct VuxGraphicsContext {
  const VuxGraphicsContextOps* ops;
};

typedef struct VuxGraphicsContextSetup VuxGraphicsContextSetup;
typedef struct VuxGraphicsContextSetupOps {
  VUX_UNKNOWN_SLOTS(VuxGraphicsContextSetup);
  VuxResult (*SetDescription)(VuxGraphicsContextSetup* self, const VuxContextDescription* d, int32_t owns_dc,
                              int32_t fixed);
  VuxResult (*AdoptMemoryContext)(VuxGraphicsContextSetup* self, uintptr_t select_back);
} VuxGraphicsContextSetupOps;
struct VuxGraphicsContextSetup {
  const VuxGraphicsContextSetupOps* ops;
};

/* Transparency masks (VUX_IID_HOST_MASKS): a one-bit mask of a context or of a DIB (its
 * BITMAPINFO and pixels) as a new context. The flood-fill masks make transparent only the white
 * areas connected to the edges, the key-colour masks every white pixel. With white 0 the
 * transparent pixels are black and all others white; with any other value the other way round.
 * A flood fill that finds nothing transparent gives 0 and no context. */
typedef struct VuxHostMasks VuxHostMasks;
typedef struct VuxHostMasksOps {
  VUX_UNKNOWN_SLOTS(VuxHostMasks);
  VuxResult (*FloodMask)(VuxHostMasks* self, VuxGraphicsContext* source, VuxGraphicsContext** out, int32_t white);
  VuxResult (*FloodMaskOfDib)(VuxHostMasks* self, const void* info, const void* bits, VuxGraphicsContext** out,
                              int32_t white);
  VuxResult (*KeyMask)(VuxHostMasks* self, VuxGraphicsContext* source, VuxGraphicsContext** out, int32_t white);
  VuxResult (*KeyMaskOfDib)(VuxHostMasks* self, const void* info, const void* bits, VuxGraphicsContext** out,
                            int32_t white);
} VuxHostMasksOps;
struct VuxHostMasks {
  const VuxHostMasksOps* ops;
};

/* ==== piece access and alerts ================================================================== */

typedef struct VuxHostAlert VuxHostAlert;
typedef struct VuxHostAlertOps {
  VUX_UNKNOWN_SLOTS(VuxHostAlert);
  /* Shows the text in the program's alert; 0 once it is dismissed. */
  VuxResult (*Alert)(VuxHostAlert* self, const char* text);
} VuxHostAlertOps;
struct VuxHostAlert {
  const VuxHostAlertOps* ops;
};

/* The user's browser (VUX_IID_HOST_BROWSER): shows an http, https or file address; 0 once the
 * browser was started, VUX_E_BAD_STATE when there is none (or the address is of another kind). */
typedef struct VuxHostBrowser VuxHostBrowser;
typedef struct VuxHostBrowserOps {
  VUX_UNKNOWN_SLOTS(VuxHostBrowser);
  VuxResult (*Open)(VuxHostBrowser* self, const char* address);
} VuxHostBrowserOps;
struct VuxHostBrowser {
  const VuxHostBrowserOps* ops;
};

typedef struct VuxPieceAccess VuxPieceAccess;
typedef struct VuxHostPieceEntry VuxHostPieceEntry;
typedef struct VuxHostPieceEntryOps {
  VUX_UNKNOWN_SLOTS(VuxHostPieceEntry);
  VuxResult (*NewPieceAccess)(VuxHostPieceEntry* self, VuxPieceAccess** out); /* VUX_E_NO_FILE: no piece */
  VuxResult (*StopSound)(VuxHostPieceEntry* self);
} VuxHostPieceEntryOps;
struct VuxHostPieceEntry {
  const VuxHostPieceEntryOps* ops;
};

/* Icons are (file slot << 16) | icon number. Script errors come back as VUX_E_SCRIPT_FIRST.. codes. */
typedef struct VuxPieceAccessOps {
  VUX_UNKNOWN_SLOTS(VuxPieceAccess);
  VuxResult (*IconAsDib)(VuxPieceAccess* self, VuxHandle* out, uintptr_t palette, int32_t icon);
  VuxResult (*IconAsMetafile)(VuxPieceAccess* self, VuxHandle* out, int32_t icon);
  VuxResult (*Evaluate)(VuxPieceAccess* self, const char* text, VuxValue* out, int32_t options, int32_t* error_start,
                        int32_t* error_end);
  VuxResult (*IconByTitle)(VuxPieceAccess* self, const char* title, int32_t* icon);
  VuxResult (*GetVariable)(VuxPieceAccess* self, const char* name, int32_t icon, VuxValue* out);
  VuxResult (*SetVariable)(VuxPieceAccess* self, const char* name, int32_t icon, int32_t create, const VuxValue* v);
  VuxResult (*CurrentPalette)(VuxPieceAccess* self, uintptr_t* palette);
  VuxResult (*SetPalette)(VuxPieceAccess* self, uintptr_t palette, uint8_t flag, int32_t flags);
  VuxResult (*PiecePalette)(VuxPieceAccess* self);
  /* The file's absolute path, found as given or along the piece's search path. */
  VuxResult (*LocateFile)(VuxPieceAccess* self, const char* path, char* buffer, int32_t size);
  VuxResult (*PresentationContext)(VuxPieceAccess* self, VuxGraphicsContext** out);
  VuxResult (*PostEvent)(VuxPieceAccess* self, int32_t name, VuxUnknown* sender, int32_t count, const VuxValue* args);
  VuxResult (*PostEventWithReply)(VuxPieceAccess* self, int32_t name, VuxUnknown* sender, int32_t count,
                                  const VuxValue* args, intptr_t reply);
} VuxPieceAccessOps;
struct VuxPieceAccess {
  const VuxPieceAccessOps* ops;
};

/* An event sender (the object a plug-in passes to PostEvent answers VUX_IID_EVENT_SENDER): its
 * name (the piece sees "Plux " and the name), its event table (a message table without header:
 * one line per event, the event's name and its arguments, "type name" or a bare name, commas
 * optional, "--" starts a comment; the names become the event's property names) and the piece's
 * replies (SendEventReply: the event name symbol, the value, the reply reference). */
typedef struct VuxEventSender VuxEventSender;
typedef struct VuxEventSenderOps {
  VUX_UNKNOWN_SLOTS(VuxEventSender);
  VuxResult (*Name)(VuxEventSender* self, char* buffer, int32_t size);
  VuxResult (*EventTable)(VuxEventSender* self, char* buffer, int32_t size);
  VuxResult (*Reply)(VuxEventSender* self, int32_t event, const VuxValue* value, intptr_t reference);
} VuxEventSenderOps;
struct VuxEventSender {
  const VuxEventSenderOps* ops;
};

/* The piece stream reads the records of a chunk of the open piece (read access only). */
typedef struct VuxPieceStreamSetup VuxPieceStreamSetup;
typedef struct VuxPieceStreamSetupOps {
  VUX_UNKNOWN_SLOTS(VuxPieceStreamSetup);
  VuxResult (*SetChunk)(VuxPieceStreamSetup* self, VuxHandle chunk);
  VuxResult (*SetLookAhead)(VuxPieceStreamSetup* self, int32_t bytes);
} VuxPieceStreamSetupOps;
struct VuxPieceStreamSetup {
  const VuxPieceStreamSetupOps* ops;
};

typedef struct VuxPieceStreamInfo VuxPieceStreamInfo;
typedef struct VuxPieceStreamInfoOps {
  VUX_UNKNOWN_SLOTS(VuxPieceStreamInfo);
  int32_t (*DataAvailable)(VuxPieceStreamInfo* self, uint32_t count); /* 1 when the next count bytes are there */
  int32_t (*LookAheadSize)(VuxPieceStreamInfo* self);
  VuxResult (*ReadAhead)(VuxPieceStreamInfo* self);
} VuxPieceStreamInfoOps;
struct VuxPieceStreamInfo {
  const VuxPieceStreamInfoOps* ops;
};

/* ==== internet access =========================================================================
 * The internet service fetches a URL into a stream and reports through a status callback; the
 * player finds it by VUX_CLSID_INTERNET_SERVICE (its own built-in one unless a plug-in registers a
 * higher class version). While a transfer runs, the player calls DoWork of the optional work
 * interface in every waiting loop; the service makes progress there, on the player's thread. */
#define VUX_CLSID_INTERNET_SERVICE VUX_GUID_INIT(0xA7BC0117, 0x0B36, 0x11D0, 0xB8, 0xED, 0x00, 0x20, 0xAF, 0x23, 0x3A, 0x70)
#define VUX_IID_INTERNET_SERVICE VUX_GUID_INIT(0xA7BC0105, 0x0B36, 0x11D0, 0xB8, 0xED, 0x00, 0x20, 0xAF, 0x23, 0x3A, 0x70)
#define VUX_IID_INTERNET_SERVICE_WORK VUX_GUID_INIT(0xB22D3324, 0xC88C, 0x11D0, 0xA3, 0xD0, 0x00, 0xA0, 0x24, 0x6E, 0x22, 0xB3)

/* The status callback the player hands to Start (VUX_IID_NET_DOWNLOAD_STATUS, the same id as
 * VUX_IID_INTERNET_STREAM_STATUS). Status 0 is success; the total is -1 while unknown; bytes is
 * the count that arrived since the last progress call. */
typedef struct VuxNetStatus VuxNetStatus;
typedef struct VuxNetStatusOps {
  VUX_UNKNOWN_SLOTS(VuxNetStatus);
  VuxResult (*Started)(VuxNetStatus* self, int32_t status, VuxStream* stream);
  VuxResult (*Finished)(VuxNetStatus* self, int32_t status, VuxStream* stream);
  VuxResult (*Progress)(VuxNetStatus* self, int32_t status, VuxStream* stream, int32_t unused1, int32_t total,
                        int32_t unused2, int32_t bytes);
  VuxResult (*Status)(VuxNetStatus* self, int32_t status, int32_t unused);
} VuxNetStatusOps;
struct VuxNetStatus {
  const VuxNetStatusOps* ops;
};

typedef struct VuxInternetService VuxInternetService;
typedef struct VuxInternetServiceOps {
  VUX_UNKNOWN_SLOTS(VuxInternetService);
  /* Starts the transfer of the URL into the stream (a handle stream's second stream interface,
   * which the service opens for writing); 0 when it started. */
  VuxResult (*Start)(VuxInternetService* self, const char* url, VuxStream* stream, VuxNetStatus* callback);
  VuxResult (*Reserved1)(VuxInternetService* self);
  VuxResult (*Reserved2)(VuxInternetService* self);
  /* Ends the transfer; no callback comes afterwards. */
  VuxResult (*Stop)(VuxInternetService* self, VuxResult code);
} VuxInternetServiceOps;
struct VuxInternetService {
  const VuxInternetServiceOps* ops;
};

typedef struct VuxInternetServiceWork VuxInternetServiceWork;
typedef struct VuxInternetServiceWorkOps {
  VUX_UNKNOWN_SLOTS(VuxInternetServiceWork);
  VuxResult (*Reserved)(VuxInternetServiceWork* self);
  VuxResult (*DoWork)(VuxInternetServiceWork* self);
} VuxInternetServiceWorkOps;
struct VuxInternetServiceWork {
  const VuxInternetServiceWorkOps* ops;
};

/* The wait interface of the download callback object. */
typedef struct VuxNetDownloadWait VuxNetDownloadWait;
typedef struct VuxNetDownloadWaitOps {
  VUX_UNKNOWN_SLOTS(VuxNetDownloadWait);
  VuxResult (*SetTimeout)(VuxNetDownloadWait* self, int32_t ms);
  VuxResult (*Poll)(VuxNetDownloadWait* self, int32_t* status, int32_t* bytes, int32_t* total, int32_t* timed_out,
                    int32_t* done);
} VuxNetDownloadWaitOps;
struct VuxNetDownloadWait {
  const VuxNetDownloadWaitOps* ops;
};

/* The internet stream: a stream over a download in progress (its stream interface is
 * VuxStream's; its information interface is VuxPieceStreamInfo's). */
typedef struct VuxInternetStreamSetup VuxInternetStreamSetup;
typedef struct VuxInternetStreamSetupOps {
  VUX_UNKNOWN_SLOTS(VuxInternetStreamSetup);
  VuxResult (*GetUrl)(VuxInternetStreamSetup* self, VuxHandle* out);
  VuxResult (*SetUrl)(VuxInternetStreamSetup* self, const char* url);
  VuxResult (*SetLookAhead)(VuxInternetStreamSetup* self, int32_t bytes);
  int32_t (*Complete)(VuxInternetStreamSetup* self);
  VuxResult (*Start)(VuxInternetStreamSetup* self);
  VuxResult (*Finish)(VuxInternetStreamSetup* self);
  VuxResult (*Status)(VuxInternetStreamSetup* self, int32_t* bytes);
  VuxResult (*Wait)(VuxInternetStreamSetup* self, uint32_t count);
  VuxResult (*LockData)(VuxInternetStreamSetup* self, void** address);
  VuxResult (*UnlockData)(VuxInternetStreamSetup* self);
  VuxResult (*TakeData)(VuxInternetStreamSetup* self, VuxHandle* handle, uint32_t* size);
} VuxInternetStreamSetupOps;
struct VuxInternetStreamSetup {
  const VuxInternetStreamSetupOps* ops;
};

/* ==== persistence of plug-in objects ========================================================= */

typedef struct VuxPersist VuxPersist;
typedef struct VuxPersistOps {
  VUX_UNKNOWN_SLOTS(VuxPersist);
  VuxResult (*GetSize)(VuxPersist* self, int32_t* out); /* -1: can't tell */
  VuxResult (*Save)(VuxPersist* self, VuxStream* stream);
  VuxResult (*Load)(VuxPersist* self, VuxStream* stream);
} VuxPersistOps;
struct VuxPersist {
  const VuxPersistOps* ops;
};

/* ==== scripting plug-ins ===================================================================
 * A scripting plug-in registers a class for VUX_IID_SCRIPTING and puts a text entry "msgTable"
 * into that registration: "plux NAME", then one handler a line: an optional "*" (a global
 * handler, called by its name like an external function) or "+" (a plug-in level handler, for
 * CallParentObject), the handler's name and its arguments ("type name" or a bare name; types
 * integer, float, string, symbol, object, any, boolean, rect, point, list, and "*" for any
 * further ones), commas optional, "--" starts a comment. The first handler is "new", whose first
 * argument is the object; "forget" is called before an object goes. The player makes one
 * instance per NewObject and one shared instance for the global and plug-in level handlers. */
#define VUX_IID_SCRIPTING VUX_GUID_INIT(0xAC401FB6, 0x0001, 0xF9B0, 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26)

typedef struct VuxScripting VuxScripting;
/* One call: the handler is the table's entry at position `method` ("new" is 0). For instance
 * and plug-in level handlers args[0] is the object: an integer value whose payload is the
 * callee's address. The arguments are the player's; the handler stores its answer in `result`
 * (void on entry; the player takes it over). A result code other than 0 is reported as a failed
 * call and the answer is dropped. */
typedef struct VuxScriptCall {
  VuxScripting* callee;
  int32_t reserved;
  int32_t method;
  VuxValue result;
  int32_t count;
  VuxValue* args;
} VuxScriptCall;
typedef struct VuxScriptingOps {
  VUX_UNKNOWN_SLOTS(VuxScripting);
  VuxResult (*Call)(VuxScripting* self, VuxScriptCall* call);
} VuxScriptingOps;
struct VuxScripting {
  const VuxScriptingOps* ops;
};

/* ==== notifications ========================================================================== */

typedef struct VuxNotifyClient VuxNotifyClient;
typedef struct VuxNotifyClientOps {
  VUX_UNKNOWN_SLOTS(VuxNotifyClient);
  VuxResult (*Notify)(VuxNotifyClient* self, const VuxGuid* kind, void* argument, intptr_t user);
} VuxNotifyClientOps;
struct VuxNotifyClient {
  const VuxNotifyClientOps* ops;
};

typedef struct VuxHostNotifier VuxHostNotifier;
typedef struct VuxHostNotifierOps {
  VUX_UNKNOWN_SLOTS(VuxHostNotifier);
  /* interval: units of 16 ms, read at every check; may be null. */
  VuxResult (*Register)(VuxHostNotifier* self, VuxNotifyClient* client, const VuxGuid* kind, const int32_t* interval,
                        intptr_t user);
  VuxResult (*Unregister)(VuxHostNotifier* self, VuxNotifyClient* client, const VuxGuid* kind,
                          const int32_t* interval);
  VuxResult (*Send)(VuxHostNotifier* self, const VuxGuid* kind, void* argument);
} VuxHostNotifierOps;
struct VuxHostNotifier {
  const VuxHostNotifierOps* ops;
};

/* ==== well-known identifiers ================================================================= */

#define VUX_IID_UNKNOWN VUX_GUID_INIT(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
#define VUX_IID_CLASS_FACTORY VUX_GUID_INIT(0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
#define VUX_CLSID_ANY_CLASS VUX_GUID_INIT(0xAF107CE0, 0x31EA, 0x101C, 0x9A, 0x9F, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define VUX_IID_ALLOCATOR VUX_GUID_INIT(0x3A698C20, 0x39C3, 0x101C, 0x9A, 0x9F, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define VUX_IID_CALLBACK VUX_GUID_INIT(0xC00BFC80, 0x3164, 0x101C, 0x9A, 0x9C, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define VUX_IID_VUX_CLASS_FACTORY VUX_GUID_INIT(0x58003E80, 0x3164, 0x101C, 0x9A, 0x9C, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define VUX_IID_REGISTER VUX_GUID_INIT(0xAC3E7803, 0x0002, 0x8FE5, 0, 0, 0x08, 0, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_REGISTRY_CACHE VUX_GUID_INIT(0xAC3E7803, 0x0002, 0x8FE3, 0, 0, 0x08, 0, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_REG_INIT VUX_GUID_INIT(0xAC416431, 0x000D, 0x7D16, 0, 0, 0x08, 0, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_DICTIONARY VUX_GUID_INIT(0xAC41A018, 0x0013, 0x4760, 0, 0, 0x08, 0, 0x07, 0x37, 0xAF, 0x92)
#define VUX_IID_START_NOTIFY VUX_GUID_INIT(0xAA3E3B1E, 0x4773, 0x11CF, 0x82, 0x4E, 0, 0, 0x94, 0x03, 0xC7, 0x0F)
#define VUX_IID_STOP_NOTIFY VUX_GUID_INIT(0xD74E09F4, 0x4773, 0x11CF, 0x82, 0x4E, 0, 0, 0x94, 0x03, 0xC7, 0x0F)
#define VUX_IID_PERSIST VUX_GUID_INIT(0x18DBCCF2, 0x3671, 0x11D0, 0x82, 0xA3, 0x08, 0, 0x07, 0xF7, 0x8F, 0xBF)
#define VUX_NOTIFY_PALETTE VUX_GUID_INIT(0xAF37A967, 0x0021, 0x7E22, 0, 0, 0x08, 0, 0x07, 0xF7, 0x8F, 0xBF)
#define VUX_NOTIFY_MOTION_STEP VUX_GUID_INIT(0xAF37A967, 0x0021, 0x7E24, 0, 0, 0x08, 0, 0x07, 0xF7, 0x8F, 0xBF)
#define VUX_NOTIFY_TIMED VUX_GUID_INIT(0xAF37A967, 0x0021, 0x7E26, 0, 0, 0x08, 0, 0x07, 0xF7, 0x8F, 0xBF)
#define VUX_IID_EVENT_SENDER VUX_GUID_INIT(0x161D29AC, 0x438C, 0x11D0, 0x8A, 0x0E, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF)

/* ==== the host's classes and their interfaces =============================================== */

#define VUX_CLSID_HOST_APP VUX_GUID_INIT(0xAC5A4F4D, 0x000C, 0x9760, 0x00, 0x00, 0x08, 0x00, 0x14, 0x92, 0x16, 0x89)
#define VUX_IID_HOST_HANDLES VUX_GUID_INIT(0xAB9D9921, 0x7F02, 0x2F99, 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_HOST_HANDLE_EXPORT VUX_GUID_INIT(0xDEB0F19E, 0x9ED8, 0x11D0, 0xA3, 0xC1, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF)
#define VUX_IID_HOST_PROGRESS VUX_GUID_INIT(0xABB2E822, 0x0000, 0x74CD, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_HOST_UTILS VUX_GUID_INIT(0xAC96CF89, 0x0045, 0x5879, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define VUX_IID_HOST_LISTS VUX_GUID_INIT(0xAC96CF98, 0x0045, 0x5C0B, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define VUX_IID_HOST_PIECE_ENTRY VUX_GUID_INIT(0x73D73CFA, 0x54E9, 0x11CF, 0x96, 0x7F, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define VUX_IID_HOST_MASKS VUX_GUID_INIT(0xAE5C6B3A, 0x00A8, 0xED2F, 0x00, 0x00, 0x08, 0x00, 0x07, 0xCC, 0x18, 0xDF)
#define VUX_IID_HOST_APP_INFO VUX_GUID_INIT(0xACC7E2B8, 0x000A, 0xB4D0, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_HOST_UTILS2 VUX_GUID_INIT(0x3F698780, 0x32BE, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08)
#define VUX_IID_HOST_VALUES VUX_GUID_INIT(0x151A5780, 0x32BD, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08)
#define VUX_IID_HOST_WINDOWS VUX_GUID_INIT(0xD9088160, 0x32BF, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08)
#define VUX_IID_HOST_WINDOWS2 VUX_GUID_INIT(0xD9088161, 0x32BF, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08)
#define VUX_IID_HOST_NOTIFIER VUX_GUID_INIT(0xCA015FDA, 0x3D86, 0x11D0, 0x81, 0x25, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F)
#define VUX_IID_HOST_LINEAR_LIST VUX_GUID_INIT(0x1399C84C, 0x43E6, 0x11D1, 0x95, 0x19, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A)
#define VUX_IID_HOST_PROP_LIST VUX_GUID_INIT(0xD9864BEE, 0x43E5, 0x11D1, 0x95, 0x19, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A)
#define VUX_IID_HOST_VALUES2 VUX_GUID_INIT(0x638A3D90, 0xF6DF, 0x11D0, 0xB4, 0xFA, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A)
#define VUX_IID_HOST_BROWSER VUX_GUID_INIT(0xF7A9F060, 0x6A86, 0x11D1, 0x81, 0xF7, 0x00, 0xAA, 0x00, 0xB9, 0x01, 0xD6)
#define VUX_IID_HOST_ALERT VUX_GUID_INIT(0xF7A9F061, 0x6A86, 0x11D1, 0x81, 0xF7, 0x00, 0xAA, 0x00, 0xB9, 0x01, 0xD6)
#define VUX_CLSID_ASSET_CALLBACK VUX_GUID_INIT(0x7643527E, 0xD128, 0x11CF, 0x93, 0xB4, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
#define VUX_IID_ASSET_CALLBACK VUX_GUID_INIT(0xACC33D03, 0x0136, 0x8B39, 0x00, 0x00, 0x08, 0x00, 0x07, 0xFC, 0x20, 0xC1)
#define VUX_IID_ASSET_CALLBACK2 VUX_GUID_INIT(0x5B0D82A6, 0x3257, 0x11D0, 0xA2, 0x22, 0x00, 0xA0, 0x24, 0x53, 0x44, 0x4C)
#define VUX_IID_ASSET_CALLBACK_SETUP VUX_GUID_INIT(0x0E1FF891, 0x5451, 0x11D0, 0x85, 0xEB, 0x00, 0xC0, 0x4F, 0xD4, 0x46, 0x77)
#define VUX_IID_ASSET_PROPERTIES VUX_GUID_INIT(0x91432B40, 0x3DCE, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08)
#define VUX_CLSID_SPRITE_CALLBACK VUX_GUID_INIT(0x84E8B62A, 0xD128, 0x11CF, 0x93, 0xB4, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
#define VUX_IID_SPRITE_CALLBACK VUX_GUID_INIT(0x8F274464, 0xD126, 0x11CF, 0xB7, 0x0A, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
#define VUX_IID_SPRITE_PIECE_ACCESS VUX_GUID_INIT(0x50A45060, 0x473C, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08)
#define VUX_CLSID_PIECE_ACCESS VUX_GUID_INIT(0x940878F0, 0x1B1A, 0x11D0, 0x85, 0xC2, 0x00, 0xC0, 0x4F, 0xD4, 0x46, 0x77)
#define VUX_IID_PIECE_ACCESS VUX_GUID_INIT(0xECFE0820, 0x1329, 0x11D0, 0x85, 0xBC, 0x00, 0xC0, 0x4F, 0xD4, 0x46, 0x77)
#define VUX_CLSID_GRAPHICS_CONTEXT VUX_GUID_INIT(0xE812AC60, 0x50F4, 0x11CF, 0x96, 0xC6, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define VUX_IID_GRAPHICS_CONTEXT VUX_GUID_INIT(0xAC96CF3E, 0x0045, 0x4748, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define VUX_IID_GRAPHICS_CONTEXT_SETUP VUX_GUID_INIT(0x77FEF70C, 0x50F5, 0x11CF, 0x96, 0xC6, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define VUX_CLSID_HANDLE_STREAM VUX_GUID_INIT(0xACAC0D42, 0x0000, 0x1122, 0x00, 0x00, 0x00, 0x00, 0x94, 0x07, 0xD0, 0x99)
#define VUX_IID_HANDLE_STREAM VUX_GUID_INIT(0xAC734D52, 0x005D, 0x042A, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_HANDLE_STREAM_ADAPTER VUX_GUID_INIT(0x6A9CE612, 0x78EC, 0x11D0, 0x90, 0x37, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A)
#define VUX_IID_HANDLE_STREAM_CONTROL VUX_GUID_INIT(0xACAC0D60, 0x0000, 0x1832, 0x00, 0x00, 0x00, 0x00, 0x94, 0x07, 0xD0, 0x99)
#define VUX_CLSID_PIECE_STREAM VUX_GUID_INIT(0x73D6F5F6, 0xE562, 0x11CF, 0xA9, 0x59, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
#define VUX_IID_PIECE_STREAM VUX_GUID_INIT(0xAC734D52, 0x005D, 0x042A, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_PIECE_STREAM_SETUP VUX_GUID_INIT(0x25DED8A6, 0xE561, 0x11CF, 0x95, 0xE4, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
#define VUX_IID_PIECE_STREAM_INFO VUX_GUID_INIT(0x787AFE90, 0x398A, 0x11D1, 0x87, 0xBB, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E)
#define VUX_CLSID_INTERNET_STREAM VUX_GUID_INIT(0xA0E2BEE6, 0x2B8D, 0x11D1, 0x98, 0x28, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E)
#define VUX_IID_INTERNET_STREAM VUX_GUID_INIT(0xAC734D52, 0x005D, 0x042A, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_INTERNET_STREAM_SETUP VUX_GUID_INIT(0x38D27576, 0x2DDB, 0x11D1, 0xAA, 0xE9, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E)
#define VUX_IID_INTERNET_STREAM_STATUS VUX_GUID_INIT(0xA7BC0111, 0x0B36, 0x11D0, 0xB8, 0xED, 0x00, 0x20, 0xAF, 0x23, 0x3A, 0x70)
#define VUX_IID_INTERNET_STREAM_INFO VUX_GUID_INIT(0x787AFE90, 0x398A, 0x11D1, 0x87, 0xBB, 0x00, 0x05, 0x02, 0xD0, 0x96, 0x0E)
/* The file stream: a read-only stream over a local file, read through a buffer. Its own interface
 * (VUX_IID_FILE_STREAM) is the stream's operations followed by SetFile; it answers VUX_IID_STREAM
 * too. */
#define VUX_CLSID_FILE_STREAM VUX_GUID_INIT(0xAC6B6FA2, 0x000E, 0x3DD0, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_FILE_STREAM VUX_GUID_INIT(0xAC721BD9, 0x0015, 0x3F3E, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_CLSID_SPRITE_DRAW VUX_GUID_INIT(0xD581007A, 0x51B6, 0x11CF, 0x96, 0x34, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define VUX_IID_SPRITE_INVALIDATE VUX_GUID_INIT(0xAC96CF79, 0x0045, 0x551B, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define VUX_IID_SPRITE_INVALIDATE_SETUP VUX_GUID_INIT(0x7B40B32E, 0x51CC, 0x11CF, 0x9D, 0x58, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define VUX_CLSID_NET_DOWNLOAD_CALLBACK VUX_GUID_INIT(0xFC1FFC21, 0x532E, 0x11D0, 0x84, 0x20, 0x00, 0xAA, 0x00, 0xB4, 0xDA, 0xA4)
#define VUX_IID_NET_DOWNLOAD_STATUS VUX_GUID_INIT(0xA7BC0111, 0x0B36, 0x11D0, 0xB8, 0xED, 0x00, 0x20, 0xAF, 0x23, 0x3A, 0x70)
#define VUX_IID_NET_DOWNLOAD_WAIT VUX_GUID_INIT(0xFC1FFC23, 0x532E, 0x11D0, 0x84, 0x20, 0x00, 0xAA, 0x00, 0xB4, 0xDA, 0xA4)

/* ==== assets and sprites ======================================================================
 * An asset plug-in presents media: a sprite that draws itself on the screen and answers the
 * pointer and the keys, an imported picture or a sound. Its class registers VUX_IID_ASSET with
 * the keys "symbolString" (text, at most 31 characters: the asset type's name, which sprite icons
 * name), "actorType" (VUX_KIND_INT, 1 for a sprite type), "assetCaps" (VUX_KIND_BYTES, 4 bytes:
 * capability bits; 0x20 asks for event 14 once the asset is on the screen) and optionally
 * "displayNameString" (text).
 *
 * The player makes one asset object per sprite icon. Its first saved data (VUX_IID_PERSIST on the
 * asset) is kept with the icon (at most 65498 bytes); its second (VUX_IID_ASSET_DATA, the same
 * operations) in a record of the piece. For each display of the asset the player asks the asset
 * for a link (NewLink): the sprite interface it draws through and sends events to. */
#define VUX_IID_ASSET VUX_GUID_INIT(0xAC401E5C, 0x0001, 0xA855, 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26)
#define VUX_IID_ASSET_DATA VUX_GUID_INIT(0x5A55E7D2, 0x3C41, 0x4F0B, 0x8E, 0x21, 0x6D, 0x0A, 0x51, 0x7A, 0x33, 0x02)
#define VUX_IID_SPRITE VUX_GUID_INIT(0x5A55E7D3, 0x3C41, 0x4F0B, 0x8E, 0x21, 0x6D, 0x0A, 0x51, 0x7A, 0x33, 0x02)

/* Where and how to draw: the destination (top, left, bottom, right), draw flags (1; 2 when the
 * display object draws directly to the window), icon flags (4 when the icon's entry carries flag
 * 4), the transfer mode of VuxGraphicsContext.Draw, the colours (red, green, blue, 1), and the part
 * of the media to draw (null: all of it). */
typedef struct VuxAssetDrawRecord {
  VuxRect dest;
  int32_t draw_flags;
  int32_t icon_flags;
  int32_t ink;
  uint8_t fore[4];
  uint8_t back[4];
  int32_t reserved;
  uint16_t reserved2;
  const VuxRect* source;
} VuxAssetDrawRecord;

/* Event codes a sprite is sent. */
enum {
  VUX_EVT_IDLE = 0, VUX_EVT_MOUSE_DOWN = 1, VUX_EVT_DOUBLE_CLICK = 2, VUX_EVT_MOUSE_UP_INSIDE = 3,
  VUX_EVT_MOUSE_UP_OUTSIDE = 4, VUX_EVT_RIGHT_DOWN = 5, VUX_EVT_RIGHT_DOUBLE = 6, VUX_EVT_RIGHT_UP_INSIDE = 7,
  VUX_EVT_RIGHT_UP_OUTSIDE = 8, VUX_EVT_KEY = 9, VUX_EVT_KEY_UP = 10, VUX_EVT_FOCUS_LOST = 11,
  VUX_EVT_FOCUS_GAINED = 12, VUX_EVT_STEP = 13, VUX_EVT_CREATED = 14, VUX_EVT_ERASED = 15, VUX_EVT_RUN = 16,
  VUX_EVT_PAUSE = 17, VUX_EVT_SHOWN = 18, VUX_EVT_CLOSING = 19, VUX_EVT_DEPTH_CHANGED = 20,
  VUX_EVT_DATA_CHANGED = 22, VUX_EVT_POINTER_ENTERED = 23, VUX_EVT_POINTER_LEFT = 24, VUX_EVT_POINTER_WITHIN = 25
};
/* Modifier bits of an event. */
#define VUX_MOD_SHIFT 1
#define VUX_MOD_CTRL 2
#define VUX_MOD_ALT 4

/* 36 bytes: the code, the pointer in presentation coordinates, the tick count (ms), the key (for
 * key events; the low 16 bits the character or key code, 0x10000 set for a character), and the
 * modifiers. */
typedef struct VuxAssetEventRecord {
  int32_t code;
  int32_t reserved0;
  int32_t y;
  int32_t x;
  uint32_t tick;
  int32_t message;
  int32_t modifiers;
  int32_t reserved1[2];
} VuxAssetEventRecord;

/* Given with events and drawing: {1 while the piece runs in its window, else 0; 1}. */
typedef uint32_t VuxAssetState[2];

/* Flags a sprite gives (Info): byte 0 the events it wants (0x01 idle, 0x02 pointer, 0x04 keys,
 * 0x10 shown and closing, 0x20 run and pause, 0x40 created and erased, 0x80 a step every idle);
 * byte 4 bit 0: it does not follow its display object's position; byte 8 value 2: it is opaque;
 * byte 12 is the sprite's own. */
#define VUX_SPRITE_WANTS_IDLE 0x01
#define VUX_SPRITE_WANTS_POINTER 0x02
#define VUX_SPRITE_WANTS_KEYS 0x04
#define VUX_SPRITE_WANTS_SHOW 0x10
#define VUX_SPRITE_WANTS_RUN 0x20
#define VUX_SPRITE_WANTS_CREATE 0x40
#define VUX_SPRITE_WANTS_STEP 0x80

typedef struct VuxAsset VuxAsset;
typedef struct VuxSprite VuxSprite;
typedef struct VuxSpriteCallback VuxSpriteCallback;
typedef struct VuxSpriteInvalidate VuxSpriteInvalidate;

typedef struct VuxAssetOps {
  VUX_UNKNOWN_SLOTS(VuxAsset);
  /* The host's asset callback object (VUX_IID_ASSET_CALLBACK and the rest), or null. */
  VuxResult (*SetCallback)(VuxAsset* self, VuxUnknown* callback);                          /* 3 */
  VuxResult (*GetProperty)(VuxAsset* self, int32_t symbol, VuxValue* out);                  /* 4 */
  VuxResult (*SetProperty)(VuxAsset* self, int32_t symbol, const VuxValue* value);          /* 5 */
  /* An imported-media display's sprite callback. */
  VuxResult (*SetSpriteCallback)(VuxAsset* self, VuxSpriteCallback* callback);             /* 6 */
  /* Code 0x10001: a watched property changed; argument: {int32 n, const VuxValue*}. */
  VuxResult (*Notify)(VuxAsset* self, int32_t code, intptr_t argument);                    /* 7 */
  VuxResult (*Caps)(VuxAsset* self, int32_t* out);                                         /* 8 */
  /* args[0] is left void; args[1..n-1] are the caller's. */
  VuxResult (*Call)(VuxAsset* self, int32_t symbol, int32_t n, VuxValue* args, VuxValue* result); /* 9 */
  /* top, left, bottom, right (16-bit values) */
  VuxResult (*Bounds)(VuxAsset* self, int32_t out[4]);                                     /* 10 */
  /* fresh 1: a new asset, nothing saved yet. */
  VuxResult (*Load)(VuxAsset* self, int32_t fresh);                                        /* 11 */
  VuxResult (*ReleasePrepared)(VuxAsset* self);                                            /* 12 */
  VuxResult (*Close)(VuxAsset* self);                                                      /* 13 */
  VuxResult (*NewLink)(VuxAsset* self, VuxSprite** out);                                   /* 14 */
  /* The memory the prepared asset holds (-1: can't tell). */
  VuxResult (*MemorySize)(VuxAsset* self, int32_t* out);                                   /* 15 */
  /* Imported media draw and answer events through the asset itself. */
  VuxResult (*Draw)(VuxAsset* self, const VuxAssetDrawRecord* record, const VuxAssetState state,
                    VuxGraphicsContext* gc);                                               /* 16 */
  VuxResult (*HitTest)(VuxAsset* self, const VuxAssetDrawRecord* record, int32_t x, int32_t y, int32_t* hit); /* 17 */
  VuxResult (*Event)(VuxAsset* self, const VuxAssetEventRecord* event, const VuxAssetState state, int32_t* out); /* 18 */
} VuxAssetOps;
struct VuxAsset {
  const VuxAssetOps* ops;
};

typedef struct VuxSpriteOps {
  VUX_UNKNOWN_SLOTS(VuxSprite);
  VuxResult (*Info)(VuxSprite* self, uint8_t flags[16]);                                   /* 3 */
  VuxResult (*SetCallback)(VuxSprite* self, VuxSpriteCallback* callback);                  /* 4 */
  VuxResult (*Draw)(VuxSprite* self, const VuxAssetDrawRecord* record, const VuxAssetState state,
                    VuxGraphicsContext* gc);                                               /* 5 */
  /* *hit 1 when the point (presentation coordinates) is on the sprite. */
  VuxResult (*HitTest)(VuxSprite* self, const VuxAssetDrawRecord* record, int32_t x, int32_t y, int32_t* hit); /* 6 */
  /* *handled 1 when the sprite used the event. */
  VuxResult (*Event)(VuxSprite* self, const VuxAssetEventRecord* event, const VuxAssetState state, int32_t* handled); /* 7 */
  /* The display object moved or changed: the sprite reports what it changed through `changes`. */
  VuxResult (*Move)(VuxSprite* self, const VuxAssetDrawRecord* record, VuxSpriteInvalidate* changes); /* 8 */
  /* Two values the asset's callback passed on to every link. */
  VuxResult (*Forward)(VuxSprite* self, int32_t a, intptr_t b);                             /* 9 */
  VuxResult (*GetProperty)(VuxSprite* self, int32_t symbol, VuxValue* out);                 /* 10 */
  VuxResult (*SetProperty)(VuxSprite* self, int32_t symbol, const VuxValue* value);         /* 11 */
  VuxResult (*Call)(VuxSprite* self, int32_t symbol, int32_t n, VuxValue* args, VuxValue* result); /* 12 */
} VuxSpriteOps;
struct VuxSprite {
  const VuxSpriteOps* ops;
};

/* The host's asset callback (VUX_CLSID_ASSET_CALLBACK): given to an asset with SetCallback. */
typedef struct VuxAssetCallback VuxAssetCallback;
typedef struct VuxAssetCallbackOps {
  VUX_UNKNOWN_SLOTS(VuxAssetCallback);
  /* bit 0: the second data needs saving; bit 1: the first data needs saving. */
  VuxResult (*GetState)(VuxAssetCallback* self, uint32_t* out);                            /* 3 */
  /* The asset's data changed: the bits join its state and every link hears event 22. */
  VuxResult (*MarkDirty)(VuxAssetCallback* self, uint32_t bits);                            /* 4 */
  /* Forward(a, b) to every link. */
  VuxResult (*CallLinks)(VuxAssetCallback* self, int32_t a, intptr_t b);                   /* 5 */
  /* The asset's bounds changed: they are asked again when next needed. */
  VuxResult (*ForgetBounds)(VuxAssetCallback* self);                                        /* 6 */
  VuxResult (*Reprepare)(VuxAssetCallback* self);                                           /* 7: second interface only */
  VuxResult (*Unprepare)(VuxAssetCallback* self);                                           /* 8: second interface only */
} VuxAssetCallbackOps;
struct VuxAssetCallback {
  const VuxAssetCallbackOps* ops;
};

/* The asset's properties kept as expressions of its icon (n from 1 to 100). */
typedef struct VuxAssetProperties VuxAssetProperties;
typedef struct VuxAssetPropertiesOps {
  VUX_UNKNOWN_SLOTS(VuxAssetProperties);
  VuxResult (*Icon)(VuxAssetProperties* self, int32_t* out);                                /* 3 */
  VuxNotOffered NotOffered4to7[4];
  VuxResult (*Evaluate)(VuxAssetProperties* self, int32_t n, VuxValue* out);                /* 8 */
  VuxResult (*Watch)(VuxAssetProperties* self, int32_t n, const VuxValue* current);         /* 9 */
  VuxResult (*StopWatching)(VuxAssetProperties* self, int32_t n);                           /* 10 */
} VuxAssetPropertiesOps;
struct VuxAssetProperties {
  const VuxAssetPropertiesOps* ops;
};

/* The host's sprite callback (VUX_CLSID_SPRITE_CALLBACK): given to a sprite with SetCallback. */
typedef struct VuxSpriteCallbackOps {
  VUX_UNKNOWN_SLOTS(VuxSpriteCallback);
  /* The sprite's picture changed: the host asks it to Move and redraws what it reports. */
  VuxResult (*Changed)(VuxSpriteCallback* self);                                            /* 3 */
  /* The sprite's flags (Info) changed: the host asks for them again. */
  VuxResult (*FlagsChanged)(VuxSpriteCallback* self);                                       /* 4 */
  /* Notify(a, b) of the asset. */
  VuxResult (*Forward)(VuxSpriteCallback* self, int32_t a, intptr_t b);                    /* 5 */
  VuxResult (*SetAsset)(VuxSpriteCallback* self, VuxAsset* asset);                          /* 6 */
  VuxResult (*SetSprite)(VuxSpriteCallback* self, uint32_t member);                         /* 7 */
} VuxSpriteCallbackOps;
struct VuxSpriteCallback {
  const VuxSpriteCallbackOps* ops;
};

/* The sprite callback's piece access: events a sprite sends come from its icon ("Icon " and the
 * icon's title); its asset answers VUX_IID_EVENT_SENDER for its event table and the replies. */
typedef struct VuxSpritePieceAccess VuxSpritePieceAccess;
typedef struct VuxSpritePieceAccessOps {
  VUX_UNKNOWN_SLOTS(VuxSpritePieceAccess);
  VuxResult (*NewPieceAccess)(VuxSpritePieceAccess* self, VuxPieceAccess** out);            /* 3 */
  VuxResult (*PostEvent)(VuxSpritePieceAccess* self, int32_t name, int32_t count, const VuxValue* args); /* 4 */
  VuxResult (*PostEventWithReply)(VuxSpritePieceAccess* self, int32_t name, int32_t count, const VuxValue* args,
                                  intptr_t reply);                                          /* 5 */
} VuxSpritePieceAccessOps;
struct VuxSpritePieceAccess {
  const VuxSpritePieceAccessOps* ops;
};

/* The change service handed to Move: the areas (top, left, bottom, right) the sprite changed. */
typedef struct VuxSpriteInvalidateOps {
  VUX_UNKNOWN_SLOTS(VuxSpriteInvalidate);
  VuxResult (*Invalidate)(VuxSpriteInvalidate* self, const VuxRect* area);                 /* 3 */
  VuxResult (*InvalidateFirst)(VuxSpriteInvalidate* self, const VuxRect* area);            /* 4 */
} VuxSpriteInvalidateOps;
struct VuxSpriteInvalidate {
  const VuxSpriteInvalidateOps* ops;
};

/* ==== the viewer service ======================================================================
 * One object for the whole run: media readers, styled text and the sound player. The player
 * creates it when the plug-in session starts (the registered class for these two ids, the
 * player's own built-in one unless a plug-in registers a higher class version) and calls the
 * operations below; an operation it does not offer answers VUX_E_UNSUPPORTED. */
#define VUX_CLSID_VIEWER VUX_GUID_INIT(0xE534E6DE, 0xD44D, 0x11CF, 0xA0, 0xED, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
#define VUX_IID_VIEWER VUX_GUID_INIT(0xBB5165EA, 0xD44D, 0x11CF, 0x81, 0x47, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
/* The kind of the media readers. */
#define VUX_KIND_MEDIA_READER VUX_GUID_INIT(0x8C94EF06, 0xD047, 0x11CF, 0xA5, 0x67, 0x08, 0x00, 0x07, 0x6F, 0x51, 0xA0)
/* The sound player the viewer hands out (slot 20). */
#define VUX_CLSID_SOUND_PLAYER VUX_GUID_INIT(0x51C0A7E1, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01)
#define VUX_IID_SOUND_PLAYER VUX_GUID_INIT(0x51C0A7E2, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01)

typedef struct VuxViewer VuxViewer;
typedef struct VuxSoundPlayer VuxSoundPlayer;
typedef VuxResult (*VuxViewerUnused)(VuxViewer* self);

/* ---- media readers ------------------------------------------------------------------------------
 * A media reader registration is a registration of the kind VUX_KIND_MEDIA_READER whose dictionary
 * holds "Format" (text: the format name, such as "kVuxCfFormat_PNG") and "FileExts" (text: the
 * extensions it reads, separated by ';', ',' or blanks, with or without "*."). Its class, created
 * with VUX_IID_ASSET, is the asset of that format: the viewer gives it the media's stream through
 * its VUX_IID_PERSIST interface (Load).
 *
 * The reader class (VUX_CLSID_MEDIA_READER) makes reader objects: a reader is bound to a stream
 * under the format its second interface was given, and the viewer turns a reader into an asset
 * (OpenWithReader). The request record is five words: {0, 0, 1, -1, 0x7FFFFFFF} asks for the whole
 * media from its start. */
#define VUX_CLSID_MEDIA_READER VUX_GUID_INIT(0xF3C0E046, 0x33C0, 0x11CF, 0xB9, 0x6E, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_MEDIA_READER_MAKER VUX_GUID_INIT(0x2253DDA6, 0xCA88, 0x11CF, 0xAD, 0x29, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_MEDIA_READER_FORMAT VUX_GUID_INIT(0x0DC991D2, 0xCA88, 0x11CF, 0xAD, 0x29, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define VUX_IID_MEDIA_READER VUX_GUID_INIT(0x51C0A7E3, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01)

typedef struct VuxMediaReader VuxMediaReader;
typedef struct VuxMediaReaderOps {
  VUX_UNKNOWN_SLOTS(VuxMediaReader);
  /* The format name it reads ("" before it is bound). */
  VuxResult (*Format)(VuxMediaReader* self, char* out, uint32_t size);
  /* Its stream, one reference for the caller (VUX_E_NOT_FOUND before it is bound). */
  VuxResult (*Stream)(VuxMediaReader* self, VuxStream** out);
  /* The local file it was made for ("" for a stream). */
  VuxResult (*Path)(VuxMediaReader* self, char* out, uint32_t size);
  VuxResult (*Request)(VuxMediaReader* self, int32_t out[5]);
} VuxMediaReaderOps;
struct VuxMediaReader {
  const VuxMediaReaderOps* ops;
};

typedef struct VuxMediaReaderMaker VuxMediaReaderMaker;
typedef struct VuxMediaReaderMakerOps {
  VUX_UNKNOWN_SLOTS(VuxMediaReaderMaker);
  VuxResult (*NewReader)(VuxMediaReaderMaker* self, VuxMediaReader** out);
  /* Binds the reader to the stream under the format given to the second interface. */
  VuxResult (*Bind)(VuxMediaReaderMaker* self, VuxMediaReader* reader, VuxStream* stream, const int32_t request[5]);
  /* The format of the stream's contents (its first bytes); VUX_E_NOT_FOUND when none reads it. */
  VuxResult (*Identify)(VuxMediaReaderMaker* self, VuxStream* stream, char* out, uint32_t size);
} VuxMediaReaderMakerOps;
struct VuxMediaReaderMaker {
  const VuxMediaReaderMakerOps* ops;
};

typedef struct VuxMediaReaderFormat VuxMediaReaderFormat;
typedef struct VuxMediaReaderFormatOps {
  VUX_UNKNOWN_SLOTS(VuxMediaReaderFormat);
  VuxResult (*SetFormat)(VuxMediaReaderFormat* self, const char* format, const int32_t request[5]);
} VuxMediaReaderFormatOps;
struct VuxMediaReaderFormat {
  const VuxMediaReaderFormatOps* ops;
};

/* The text renderer: styled text (a packed text record: its characters, style runs and layout
 * rectangle) drawn into a graphics context through the player's own text layout. */
typedef struct VuxTextRenderer VuxTextRenderer;
typedef struct VuxTextRendererOps {
  VUX_UNKNOWN_SLOTS(VuxTextRenderer);
  VuxNotOffered NotOffered3to17[15];
  /* Draws the text with the styles of the open piece's style table `style_table` (0: its first),
   * its layout rectangle moved to `at` (top, left; null: where the record puts it). A context
   * without a device context (a DIB) answers VUX_E_UNSUPPORTED. */
  VuxResult (*Draw)(VuxTextRenderer* self, VuxGraphicsContext* gc, const uint8_t* text, uint32_t size,
                        int32_t style_table, const VuxRect* at);                 /* 18 */
} VuxTextRendererOps;
struct VuxTextRenderer {
  const VuxTextRendererOps* ops;
};

typedef struct VuxViewerOps {
  VUX_UNKNOWN_SLOTS(VuxViewer);
  VuxResult (*Start)(VuxViewer* self);                                          /* 3 */
  VuxResult (*Stop)(VuxViewer* self);                                           /* 4 */
  /* The registered readers of a kind, as a null-terminated list of format names in a block the
   * caller frees with free(); `one` is 1. */
  VuxResult (*Enumerate)(VuxViewer* self, void* none, const VuxGuid* kind, int32_t one, char*** out); /* 5 */
  /* The "FileExts" text of the reader of a format. */
  VuxResult (*ReaderExtensions)(VuxViewer* self, const char* format, char* out, uint32_t size); /* 6 */
  /* The format of the reader whose "FileExts" holds the file's extension as a whole item. */
  VuxResult (*FormatForFile)(VuxViewer* self, const char* file, char* out, uint32_t size); /* 7 */
  /* A reader for a local media file (chosen by its extension), bound to a stream over the file;
   * one reference for the caller. VUX_E_NOT_FOUND: no reader; VUX_E_NO_FILE: no such file. */
  VuxResult (*ReaderForFile)(VuxViewer* self, const char* file, VuxMediaReader** out); /* 8 */
  VuxViewerUnused Slot9, Slot10, Slot11, Slot12, Slot13, Slot14, Slot15, Slot16;
  /* The asset of a reader's media (one reference for the caller) and its type name (at most
   * size - 1 characters, at most 31). */
  VuxResult (*OpenWithReader)(VuxViewer* self, VuxMediaReader* reader, VuxAsset** out, char* type_name,
                              uint32_t size);                                   /* 17 */
  VuxViewerUnused Slot18;
  VuxResult (*TextRenderer)(VuxViewer* self, VuxTextRenderer** out);           /* 19 */
  VuxResult (*SoundPlayer)(VuxViewer* self, VuxSoundPlayer** out);              /* 20 */
} VuxViewerOps;
struct VuxViewer {
  const VuxViewerOps* ops;
};

/* A sound player: one sound at a time. Positions are in the sound's frames; the rate is 16.16
 * fixed point (0x10000 the sound's own speed). */
typedef struct VuxSoundPlayerOps {
  VUX_UNKNOWN_SLOTS(VuxSoundPlayer);
  /* Takes a sound: the bytes of a sound file, or (internal 1) of the internal sound format. On
   * failure the reason is written to `error` (at most size - 1 characters). */
  VuxResult (*Load)(VuxSoundPlayer* self, const uint8_t* data, uint32_t size, int32_t internal, char* error,
                    uint32_t error_size);
  /* count 1 once, n times, -1 until stopped. */
  VuxResult (*Play)(VuxSoundPlayer* self, int32_t count);
  VuxResult (*Stop)(VuxSoundPlayer* self);
  /* 1 when the player agreed. */
  int32_t (*Pause)(VuxSoundPlayer* self, int32_t paused);
  /* 1 when the position was taken. */
  int32_t (*Seek)(VuxSoundPlayer* self, int32_t position);
  int32_t (*Position)(VuxSoundPlayer* self);
  /* 1 while playing (paused included). */
  int32_t (*IsPlaying)(VuxSoundPlayer* self);
  /* Non-zero once the sound is ready to be heard. */
  int32_t (*PollReady)(VuxSoundPlayer* self);
  VuxResult (*SetRate)(VuxSoundPlayer* self, int32_t rate);
  int32_t (*Length)(VuxSoundPlayer* self);
  /* The number of audio output devices (0: sounds are silent). */
  int32_t (*Devices)(VuxSoundPlayer* self);
  /* The loaded sound's frames a second (0 when none). */
  int32_t (*SampleRate)(VuxSoundPlayer* self);
} VuxSoundPlayerOps;
struct VuxSoundPlayer {
  const VuxSoundPlayerOps* ops;
};

/* ==== transitions ============================================================================
 * A transition plug-in reveals a change of the presentation window step by step. Its class
 * registers VUX_IID_TRANSITION with "actorType" (VUX_KIND_INT, 2), "symbolString" (VUX_KIND_TEXT,
 * the name icons store, at most 31 characters), optionally "displayNameString" and
 * "transitionCaps" (VUX_KIND_INT; bit 4 (0x10): the transition may not be replaced by another of
 * the same name, and its library is loaded when the plug-ins start). For every transition the
 * player makes a new instance; Prepare gets the settings the icon stores for it (a read stream,
 * null when it stores none). Begin, Step (until it sets *done) and End get the new picture
 * (source, to be revealed) and the window that still shows the old one (target), the area in
 * window coordinates and the parameters; `elapsed` is kept up to date before each call. A failure
 * of Prepare or Begin, or of a Step, shows the change at once; Escape ends the transition (End is
 * still called) and shows the rest at once. */
#define VUX_IID_TRANSITION VUX_GUID_INIT(0x3C8B6F10, 0x7A21, 0x11D0, 0x8E, 0x4D, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26)

/* smoothness 0 to 128, duration and elapsed in milliseconds, valid 1. */
typedef struct VuxTransitionParams {
  int32_t smoothness, duration, valid, elapsed, reserved;
} VuxTransitionParams;

typedef struct VuxTransition VuxTransition;
typedef struct VuxTransitionOps {
  VUX_UNKNOWN_SLOTS(VuxTransition);
  VuxResult (*Prepare)(VuxTransition* self, VuxStream* settings);
  VuxResult (*Begin)(VuxTransition* self, VuxGraphicsContext* source, VuxGraphicsContext* target, const VuxRect* area,
                     VuxTransitionParams* params);
  VuxResult (*Step)(VuxTransition* self, VuxGraphicsContext* source, VuxGraphicsContext* target, const VuxRect* area,
                    VuxTransitionParams* params, int32_t* done);
  VuxResult (*End)(VuxTransition* self, VuxGraphicsContext* source, VuxGraphicsContext* target, const VuxRect* area,
                   VuxTransitionParams* params);
} VuxTransitionOps;
struct VuxTransition {
  const VuxTransitionOps* ops;
};

/* ==== the five entry points of a plug-in library ============================================= */

#if defined(__GNUC__)
#define VUX_EXPORT __attribute__((visibility("default")))
#else
#define VUX_EXPORT
#endif

typedef VuxResult (*VuxGetClassObjectFn)(const VuxGuid* clsid, const VuxGuid* iid, void** out);
typedef VuxResult (*VuxGetInterfaceFn)(VuxUnknown* instance, const VuxGuid* clsid, const VuxGuid* iid, void** out);
typedef VuxResult (*VuxGetClassFormFn)(const VuxGuid* clsid, uint32_t* size, VuxInitFn* init, VuxTermFn* term);
typedef VuxResult (*VuxCanUnloadNowFn)(void);
/* The table is allocated with the allocator given; the host owns it afterwards. */
typedef VuxResult (*VuxGetClassInfoFn)(VuxAllocator* allocator, VuxClassInfo** out);

#ifdef Q5W_PLUX_DECLARE_EXPORTS
VUX_EXPORT VuxResult DllGetClassObject(const VuxGuid* clsid, const VuxGuid* iid, void** out);
VUX_EXPORT VuxResult DllGetInterface(VuxUnknown* instance, const VuxGuid* clsid, const VuxGuid* iid, void** out);
VUX_EXPORT VuxResult DllGetClassForm(const VuxGuid* clsid, uint32_t* size, VuxInitFn* init, VuxTermFn* term);
VUX_EXPORT VuxResult DllCanUnloadNow(void);
VUX_EXPORT VuxResult DllGetClassInfo(VuxAllocator* allocator, VuxClassInfo** out);
#endif

#ifdef __cplusplus
}
#endif

#endif
