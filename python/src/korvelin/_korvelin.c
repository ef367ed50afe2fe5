/* korvelin._korvelin: the C library's push context for CPython.
 *
 * Every call goes through korvelin_packer_* alone: pack() is a context used
 * for one file, Packer is one held for many, and pump() runs a Packer's file
 * from a Python file object into another (pack_fileobj and pack_file, in
 * __init__.py, are made of it). The interpreter's lock is released while
 * the engine works; pump's callbacks take it back for each call into the
 * file objects, so that they may be any Python code.
 *
 * Built on the limited API of 3.11 (the first with the buffer protocol), so
 * that one abi3 module serves every CPython from 3.11 on.
 *
 * What must hold:
 * - A context is used by one thread at a time: each Packer has a lock that
 *   its calls hold from start to end, and a call from inside one of its own
 *   callbacks is MISUSE rather than a deadlock.
 * - Whatever a caller passes, nothing is read or written outside a buffer
 *   we own or hold a view of: the input's view is held while the engine
 *   reads it without the lock; a source fills a bytearray of ours, which is
 *   measured again after every call; a sink gets bytes objects of its own.
 * - A file whose packed bytes we could not keep (no memory for them) is
 *   abandoned at once, so that the context never finishes it with a gap.
 * - STATUS_CODES is the one table from status numbers to their names.
 */
#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <korvelin/korvelin.h>

/* The names of korvelin_status, without the KORVELIN_ prefix, by number. */
static const char *const STATUS_CODES[] = {
    [KORVELIN_OK] = "OK",
    [KORVELIN_EMPTY_INPUT] = "EMPTY_INPUT",
    [KORVELIN_ALREADY_PACKED] = "ALREADY_PACKED",
    [KORVELIN_EXTENSION_YYY] = "EXTENSION_YYY",
    [KORVELIN_INPUT_STREAM] = "INPUT_STREAM",
    [KORVELIN_OUTPUT_STREAM] = "OUTPUT_STREAM",
    [KORVELIN_OUTPUT_CLOSE] = "OUTPUT_CLOSE",
    [KORVELIN_OUTPUT_TOO_SMALL] = "OUTPUT_TOO_SMALL",
    [KORVELIN_BAD_ARGUMENT] = "BAD_ARGUMENT",
    [KORVELIN_NO_MEMORY] = "NO_MEMORY",
    [KORVELIN_MORE_OUTPUT] = "MORE_OUTPUT",
    [KORVELIN_MISUSE] = "MISUSE",
};
#define STATUS_COUNT ((int)(sizeof STATUS_CODES / sizeof STATUS_CODES[0]))

/* korvelin_derive_names' buffers: the longest name and its NUL. */
enum { NAME_BUFFER = 13 };
/* What a source is asked for at a time, and the least output space a call
 * into the engine is given. */
enum { PIECE = 64 * 1024 };

static PyObject *KorvelinError;
static PyObject *PackerType;

/* --- Statuses as exceptions ------------------------------------------------ */

/* A KorvelinError for `status`: .status, .code, and as its text the
 * command's message on one line. */
static PyObject *new_error(int status) {
  const char *text = korvelin_status_message((korvelin_status)status);
  size_t begin = 0, end = strlen(text);
  while (begin < end && (text[begin] == '\n' || text[begin] == '\r')) ++begin;
  while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  PyObject *message = PyUnicode_FromStringAndSize(text + begin, (Py_ssize_t)(end - begin));
  if (message == NULL) return NULL;
  PyObject *error = PyObject_CallFunctionObjArgs(KorvelinError, message, NULL);
  Py_DECREF(message);
  if (error == NULL) return NULL;
  const char *code = status >= 0 && status < STATUS_COUNT ? STATUS_CODES[status] : "UNKNOWN";
  PyObject *number = PyLong_FromLong(status);
  PyObject *name = PyUnicode_FromString(code);
  if (number == NULL || name == NULL || PyObject_SetAttrString(error, "status", number) < 0 ||
      PyObject_SetAttrString(error, "code", name) < 0) {
    Py_XDECREF(number);
    Py_XDECREF(name);
    Py_DECREF(error);
    return NULL;
  }
  Py_DECREF(number);
  Py_DECREF(name);
  return error;
}

/* Raises what `status` stands for; always NULL. Memory is MemoryError. */
static PyObject *raise_status(korvelin_status status) {
  if (status == KORVELIN_NO_MEMORY) return PyErr_NoMemory();
  PyObject *error = new_error(status);
  if (error != NULL) {
    PyErr_SetObject(KorvelinError, error);
    Py_DECREF(error);
  }
  return NULL;
}

/* --- Arguments --------------------------------------------------------------- */

/* The bytes of a name or stamp text, as the command would get it in its
 * arguments (the file system's encoding): a new bytes object, or NULL with
 * TypeError for no str and ValueError for a NUL. */
static PyObject *encode_text(PyObject *text, const char *what) {
  if (!PyUnicode_Check(text)) {
    PyObject *type = PyType_GetName(Py_TYPE(text));
    if (type != NULL) PyErr_Format(PyExc_TypeError, "%s must be str, not %U", what, type);
    Py_XDECREF(type);
    return NULL;
  }
  PyObject *bytes = PyUnicode_EncodeFSDefault(text);
  if (bytes == NULL) return NULL;
  if (memchr(PyBytes_AsString(bytes), '\0', (size_t)PyBytes_Size(bytes)) != NULL) {
    Py_DECREF(bytes);
    PyErr_Format(PyExc_ValueError, "embedded null character in %s", what);
    return NULL;
  }
  return bytes;
}

/* A name's stored name, as the command derives it from a path. */
typedef struct {
  char stored[NAME_BUFFER];
  char output[NAME_BUFFER];
  korvelin_status status; /* OK, or EXTENSION_YYY: the stored name is there */
} Names;

static int derive(PyObject *name, Names *names) {
  PyObject *bytes = encode_text(name, "name");
  if (bytes == NULL) return -1;
  names->status =
      korvelin_derive_names_n(PyBytes_AsString(bytes), (size_t)PyBytes_Size(bytes), names->stored, names->output);
  Py_DECREF(bytes);
  if (names->status != KORVELIN_OK && names->status != KORVELIN_EXTENSION_YYY) {
    raise_status(names->status);
    return -1;
  }
  return 0;
}

/* Stamp text: None, or the bytes of a str (a new reference in *bytes). */
static int stamp_bytes(PyObject *stamp, PyObject **bytes) {
  *bytes = NULL;
  if (stamp == NULL || stamp == Py_None) return 0;
  *bytes = encode_text(stamp, "stamp");
  return *bytes == NULL ? -1 : 0;
}

static const char *stamp_text(PyObject *bytes) { return bytes == NULL ? NULL : PyBytes_AsString(bytes); }

/* --- Output gathered without the interpreter's lock ------------------------- */

typedef struct {
  unsigned char *data;
  size_t size;
  size_t capacity;
} Output;

/* Room for at least `room` more bytes; 0 when the memory cannot be had. */
static int output_reserve(Output *out, size_t room) {
  if (out->capacity - out->size >= room) return 1;
  if (room > SIZE_MAX - out->size) return 0;
  /* Doubled, so that a long file is copied only a few times as it grows. */
  size_t capacity = out->capacity > SIZE_MAX / 2 ? SIZE_MAX : 2 * out->capacity;
  if (capacity < out->size + room) capacity = out->size + room;
  unsigned char *data = realloc(out->data, capacity);
  if (data == NULL) return 0;
  out->data = data;
  out->capacity = capacity;
  return 1;
}

/* What a call made, as bytes, or its failure raised; the buffer is freed either way. */
static PyObject *output_or_raise(korvelin_status s, Output *out) {
  PyObject *bytes = s == KORVELIN_OK ? PyBytes_FromStringAndSize((const char *)out->data, (Py_ssize_t)out->size)
                                     : raise_status(s);
  free(out->data);
  out->data = NULL;
  return bytes;
}

/* Pushes all `size` bytes at `input`, gathering what comes out. */
static korvelin_status push_all(korvelin_packer *context, const unsigned char *input, size_t size, Output *out) {
  korvelin_status s;
  do {
    if (!output_reserve(out, PIECE)) return KORVELIN_NO_MEMORY;
    size_t used = 0, made = 0;
    s = korvelin_packer_push(context, input, size, &used, out->data + out->size, out->capacity - out->size, &made);
    input += used;
    size -= used;
    out->size += made;
  } while (s == KORVELIN_MORE_OUTPUT);
  return s;
}

static korvelin_status finish_all(korvelin_packer *context, Output *out) {
  korvelin_status s;
  do {
    if (!output_reserve(out, PIECE)) return KORVELIN_NO_MEMORY;
    size_t made = 0;
    s = korvelin_packer_finish(context, out->data + out->size, out->capacity - out->size, &made);
    out->size += made;
  } while (s == KORVELIN_MORE_OUTPUT);
  return s;
}

/* The file is over once bytes of it are lost: a refused begin leaves the
 * context idle, whatever it held. */
static korvelin_status abandon_if_lost(korvelin_packer *context, korvelin_status s) {
  if (s == KORVELIN_NO_MEMORY) (void)korvelin_packer_begin(context, NULL, NULL);
  return s;
}

/* --- Packer -------------------------------------------------------------------- */

/* PyObject_HEAD is a member of its own, which the formatter does not know. */
/* clang-format off */
typedef struct {
  PyObject_HEAD
  korvelin_packer *context; /* NULL once closed */
  PyThread_type_lock lock;  /* held by the call that uses the context */
  unsigned long owner;      /* the thread that holds it, 0 when free */
} Packer;
/* clang-format on */

/* Takes the Packer for one call, waiting without the interpreter's lock
 * while another thread has it: 0, or -1 with the exception set (closed, or
 * called from inside its own call). */
static void wait_for(PyThread_type_lock lock) {
  if (PyThread_acquire_lock(lock, NOWAIT_LOCK)) return;
  PyThreadState *thread = PyEval_SaveThread();
  PyThread_acquire_lock(lock, WAIT_LOCK);
  PyEval_RestoreThread(thread);
}

static int acquire(Packer *self) {
  const unsigned long me = PyThread_get_thread_ident();
  if (self->owner == me) {
    raise_status(KORVELIN_MISUSE);
    return -1;
  }
  wait_for(self->lock);
  self->owner = me;
  if (self->context == NULL) {
    self->owner = 0;
    PyThread_release_lock(self->lock);
    raise_status(KORVELIN_MISUSE);
    return -1;
  }
  return 0;
}

static void release(Packer *self) {
  self->owner = 0;
  PyThread_release_lock(self->lock);
}

static PyObject *Packer_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  (void)args;
  (void)kwargs;
  allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
  Packer *self = (Packer *)alloc(type, 0);
  if (self == NULL) return NULL;
  self->owner = 0;
  self->lock = PyThread_allocate_lock();
  self->context = korvelin_packer_new();
  if (self->lock == NULL || self->context == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return (PyObject *)self;
}

static void Packer_dealloc(Packer *self) {
  PyTypeObject *type = Py_TYPE((PyObject *)self);
  korvelin_packer_free(self->context);
  if (self->lock != NULL) PyThread_free_lock(self->lock);
  freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_object(self);
  Py_DECREF(type);
}

/* begin(name, stamp=None), and __init__ with the same arguments. */
static int begin_file(Packer *self, PyObject *args, PyObject *kwargs, const char *format) {
  static char *keywords[] = {"name", "stamp", NULL};
  PyObject *name, *stamp = Py_None, *stamp_data;
  Names names;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, &name, &stamp)) return -1;
  if (derive(name, &names) < 0 || stamp_bytes(stamp, &stamp_data) < 0) return -1;
  if (acquire(self) < 0) {
    Py_XDECREF(stamp_data);
    return -1;
  }
  const korvelin_status s = korvelin_packer_begin(self->context, names.stored, stamp_text(stamp_data));
  release(self);
  Py_XDECREF(stamp_data);
  if (s != KORVELIN_OK) {
    raise_status(s);
    return -1;
  }
  return 0;
}

static int Packer_init(Packer *self, PyObject *args, PyObject *kwargs) {
  return begin_file(self, args, kwargs, "O|O:Packer");
}

static PyObject *Packer_begin(Packer *self, PyObject *args, PyObject *kwargs) {
  if (begin_file(self, args, kwargs, "O|O:begin") < 0) return NULL;
  Py_RETURN_NONE;
}

static PyObject *Packer_push(Packer *self, PyObject *data) {
  Py_buffer view;
  if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return NULL;
  if (acquire(self) < 0) {
    PyBuffer_Release(&view);
    return NULL;
  }
  Output out = {NULL, 0, 0};
  PyThreadState *thread = PyEval_SaveThread();
  const korvelin_status s = abandon_if_lost(self->context, push_all(self->context, view.buf, (size_t)view.len, &out));
  PyEval_RestoreThread(thread);
  release(self);
  PyBuffer_Release(&view);
  return output_or_raise(s, &out);
}

static PyObject *Packer_finish(Packer *self, PyObject *unused) {
  (void)unused;
  if (acquire(self) < 0) return NULL;
  Output out = {NULL, 0, 0};
  PyThreadState *thread = PyEval_SaveThread();
  const korvelin_status s = abandon_if_lost(self->context, finish_all(self->context, &out));
  PyEval_RestoreThread(thread);
  release(self);
  return output_or_raise(s, &out);
}

/* Frees the context; every later call is MISUSE. A second close is fine. */
static PyObject *Packer_close(Packer *self, PyObject *unused) {
  (void)unused;
  if (self->owner == PyThread_get_thread_ident()) return raise_status(KORVELIN_MISUSE);
  wait_for(self->lock);
  korvelin_packer_free(self->context);
  self->context = NULL;
  PyThread_release_lock(self->lock);
  Py_RETURN_NONE;
}

static PyObject *Packer_enter(PyObject *self, PyObject *unused) {
  (void)unused;
  Py_INCREF(self);
  return self;
}

static PyObject *Packer_exit(Packer *self, PyObject *args) {
  (void)args;
  return Packer_close(self, NULL);
}

static PyMethodDef Packer_methods[] = {
    {"push", (PyCFunction)Packer_push, METH_O,
     "push($self, data, /)\n--\n\nTakes input bytes; returns the packed bytes ready (maybe none)."},
    {"finish", (PyCFunction)Packer_finish, METH_NOARGS,
     "finish($self, /)\n--\n\nEnds the file; returns the rest of its packed bytes."},
    {"begin", (PyCFunction)(void (*)(void))Packer_begin, METH_VARARGS | METH_KEYWORDS,
     "begin($self, /, name, stamp=None)\n--\n\nStarts the next file, abandoning any open one."},
    {"close", (PyCFunction)Packer_close, METH_NOARGS,
     "close($self, /)\n--\n\nFrees the context; any later call is MISUSE."},
    {"__enter__", Packer_enter, METH_NOARGS, NULL},
    {"__exit__", (PyCFunction)Packer_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot Packer_slots[] = {
    {Py_tp_doc,
     "Packer(name, stamp=None)\n--\n\nOne packing context (about 160 KB), used again for file after file.\n\n"
     "name is a path or a file name; its last part (after ':', '\\' or '/') gives the stored name,\n"
     "as the command derives it. stamp is the command's text after the input path."},
    {Py_tp_new, Packer_new},
    {Py_tp_init, Packer_init},
    {Py_tp_dealloc, Packer_dealloc},
    {Py_tp_methods, Packer_methods},
    {0, NULL},
};

static PyType_Spec Packer_spec = {"korvelin.Packer", sizeof(Packer), 0, Py_TPFLAGS_DEFAULT, Packer_slots};

/* --- pump: a Packer's file between Python file objects ----------------------- */

/* What the callbacks share. They run on the calling thread, the
 * interpreter's lock released around the engine and taken for each call. */
typedef struct {
  PyThreadState *thread;
  PyObject *readinto; /* the source's bound method, or NULL for read */
  PyObject *read;     /* NULL when the source has no read() */
  PyObject *write;
  PyObject *staging; /* a bytearray of PIECE bytes the source fills */
  Py_ssize_t staged_begin;
  Py_ssize_t staged_end;
  PyObject *raised; /* the first exception a file object raised */
  int reads_failed;
  int writes_failed;
} Pipe;

/* Keeps the exception that is set (the first one only), with its traceback. */
static void keep_exception(Pipe *pipe) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != NULL && traceback != NULL) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  if (pipe->raised == NULL) {
    pipe->raised = value;
  } else {
    Py_XDECREF(value);
  }
}

/* A count that a file method returned: 0 to `limit`, else -1 with the
 * exception set. None is a non-blocking stream with nothing ready. */
static Py_ssize_t returned_count(PyObject *result, Py_ssize_t limit, const char *method) {
  if (result == Py_None) {
    PyErr_Format(PyExc_BlockingIOError, "%s() returned None: a non-blocking stream is not supported", method);
    return -1;
  }
  /* True is an int too, but no count: taken for 1 it would send bytes twice. */
  if (PyBool_Check(result)) {
    PyErr_Format(PyExc_TypeError, "%s() returned a bool where a count belongs", method);
    return -1;
  }
  const Py_ssize_t n = PyNumber_AsSsize_t(result, PyExc_OverflowError);
  if (n == -1 && PyErr_Occurred()) return -1;
  if (n < 0 || n > limit) {
    PyErr_Format(PyExc_ValueError, "%s() returned %zd, outside 0 to %zd", method, n, limit);
    return -1;
  }
  return n;
}

/* Fills the staging buffer from the source: its count, 0 at the end, -1
 * with the exception set. */
static Py_ssize_t refill(Pipe *pipe) {
  if (pipe->readinto != NULL) {
    PyObject *result = PyObject_CallFunctionObjArgs(pipe->readinto, pipe->staging, NULL);
    if (result != NULL) {
      const Py_ssize_t n = returned_count(result, PyByteArray_Size(pipe->staging), "readinto");
      Py_DECREF(result);
      return n;
    }
    /* io.RawIOBase's own readinto, left in place by a subclass that reads
     * with read() alone: that read() is the source's way in. */
    if (pipe->read == NULL || !PyErr_ExceptionMatches(PyExc_NotImplementedError)) return -1;
    PyErr_Clear();
    Py_CLEAR(pipe->readinto);
  }
  PyObject *result = PyObject_CallFunction(pipe->read, "n", (Py_ssize_t)PIECE);
  if (result == NULL) return -1;
  if (result == Py_None) {
    Py_DECREF(result);
    return returned_count(Py_None, 0, "read");
  }
  Py_buffer view;
  if (PyObject_GetBuffer(result, &view, PyBUF_SIMPLE) < 0) {
    Py_DECREF(result);
    return -1;
  }
  Py_ssize_t n = view.len;
  if (n > PyByteArray_Size(pipe->staging)) {
    PyErr_Format(PyExc_ValueError, "read(%d) returned %zd bytes", PIECE, n);
    n = -1;
  } else {
    memcpy(PyByteArray_AsString(pipe->staging), view.buf, (size_t)n);
  }
  PyBuffer_Release(&view);
  Py_DECREF(result);
  return n;
}

static long pipe_read_locked(Pipe *pipe, unsigned char *buffer, size_t capacity) {
  if (pipe->reads_failed) return -1;
  if (PyErr_CheckSignals() < 0) {
    pipe->reads_failed = pipe->writes_failed = 1;
    keep_exception(pipe);
    return -1;
  }
  if (pipe->staged_begin == pipe->staged_end) {
    const Py_ssize_t n = refill(pipe);
    if (n < 0) {
      pipe->reads_failed = 1;
      keep_exception(pipe);
      return -1;
    }
    pipe->staged_begin = 0;
    pipe->staged_end = n;
    if (n == 0) return 0;
  }
  /* The source may have kept the buffer and shrunk it since. */
  if (PyByteArray_Size(pipe->staging) < pipe->staged_end) {
    PyErr_SetString(PyExc_ValueError, "the source resized the buffer it was given to fill");
    pipe->reads_failed = 1;
    keep_exception(pipe);
    return -1;
  }
  size_t n = (size_t)(pipe->staged_end - pipe->staged_begin);
  if (n > capacity) n = capacity;
  if (n > LONG_MAX) n = LONG_MAX;
  memcpy(buffer, PyByteArray_AsString(pipe->staging) + pipe->staged_begin, n);
  pipe->staged_begin += (Py_ssize_t)n;
  return (long)n;
}

static long pipe_read(void *context, unsigned char *buffer, size_t capacity) {
  Pipe *pipe = context;
  PyEval_RestoreThread(pipe->thread);
  const long n = pipe_read_locked(pipe, buffer, capacity);
  pipe->thread = PyEval_SaveThread();
  return n;
}

/* Hands `count` bytes to the sink, again after a short write: 0, or -1
 * with the exception set. A write that returns None took them all. */
static int write_all(Pipe *pipe, const unsigned char *bytes, size_t count) {
  while (count > 0) {
    PyObject *piece = PyBytes_FromStringAndSize((const char *)bytes, (Py_ssize_t)count);
    if (piece == NULL) return -1;
    PyObject *result = PyObject_CallFunctionObjArgs(pipe->write, piece, NULL);
    Py_DECREF(piece);
    if (result == NULL) return -1;
    if (result == Py_None) {
      Py_DECREF(result);
      return 0;
    }
    const Py_ssize_t n = returned_count(result, (Py_ssize_t)count, "write");
    Py_DECREF(result);
    if (n < 0) return -1;
    if (n == 0) {
      PyErr_SetString(PyExc_BlockingIOError, "write() took none of the bytes");
      return -1;
    }
    bytes += n;
    count -= (size_t)n;
  }
  return 0;
}

static int pipe_write(void *context, const unsigned char *bytes, size_t count) {
  Pipe *pipe = context;
  PyEval_RestoreThread(pipe->thread);
  int failed = pipe->writes_failed;
  if (!failed && PyErr_CheckSignals() < 0) pipe->reads_failed = failed = 1;
  if (!failed && write_all(pipe, bytes, count) < 0) failed = 1;
  if (failed && !pipe->writes_failed) {
    pipe->writes_failed = 1;
    keep_exception(pipe);
  }
  pipe->thread = PyEval_SaveThread();
  return failed;
}

static PyObject *method_or_null(PyObject *object, const char *name) {
  PyObject *method = PyObject_GetAttrString(object, name);
  if (method == NULL && PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
  return method;
}

/* Runs the file through the pipe; the Packer is held for the whole run. */
static PyObject *run_pipe(Packer *self, Pipe *pipe, const Py_buffer *head) {
  if (acquire(self) < 0) return NULL;
  korvelin_totals totals = {0, 0, 0};
  size_t used = 0, made = 0;
  pipe->thread = PyEval_SaveThread();
  korvelin_status s = korvelin_packer_push(self->context, head->buf, (size_t)head->len, &used, NULL, 0, &made);
  if (s == KORVELIN_OK) s = korvelin_packer_pump(self->context, pipe_read, pipe, pipe_write, pipe);
  (void)korvelin_packer_totals(self->context, &totals);
  PyEval_RestoreThread(pipe->thread);
  release(self);
  return Py_BuildValue("iKKO", (int)s, totals.input_bytes, totals.output_bytes,
                       pipe->raised == NULL ? Py_None : pipe->raised);
}

/* pump(packer, source, destination, head=b"", head_error=None) ->
 *   (status, bytes read, bytes written, what a file object raised or None)
 * Packs the rest of the file begun on `packer`: `head` first (the bytes the
 * caller has read already), then what `source` gives, into `destination`.
 * A head_error is raised by the first read, as if the source had. */
static PyObject *pump(PyObject *module, PyObject *args, PyObject *kwargs) {
  (void)module;
  static char *keywords[] = {"packer", "source", "destination", "head", "head_error", NULL};
  PyObject *packer, *source, *destination, *head_error = Py_None, *result = NULL;
  Py_buffer head = {0};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!OO|y*O:pump", keywords, PackerType, &packer, &source, &destination,
                                   &head, &head_error)) {
    return NULL;
  }
  Pipe pipe = {0};
  pipe.readinto = method_or_null(source, "readinto");
  if (!PyErr_Occurred()) pipe.read = method_or_null(source, "read");
  if (pipe.readinto == NULL && pipe.read == NULL && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_TypeError, "source must have a readinto() or read() method");
  }
  if (!PyErr_Occurred()) pipe.write = method_or_null(destination, "write");
  if (pipe.write == NULL && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_TypeError, "destination must have a write() method");
  }
  if (!PyErr_Occurred()) pipe.staging = PyByteArray_FromStringAndSize(NULL, PIECE);
  if (pipe.staging != NULL) {
    if (head_error != Py_None) {
      Py_INCREF(head_error);
      pipe.raised = head_error;
      pipe.reads_failed = 1;
    }
    result = run_pipe((Packer *)packer, &pipe, &head);
  }
  if (head.obj != NULL) PyBuffer_Release(&head);
  Py_XDECREF(pipe.readinto);
  Py_XDECREF(pipe.read);
  Py_XDECREF(pipe.write);
  Py_XDECREF(pipe.staging);
  Py_XDECREF(pipe.raised);
  return result;
}

/* --- Module functions -------------------------------------------------------- */

/* pack(data, name, stamp=None) -> bytes */
static PyObject *pack(PyObject *module, PyObject *args, PyObject *kwargs) {
  (void)module;
  static char *keywords[] = {"data", "name", "stamp", NULL};
  PyObject *data, *name, *stamp = Py_None, *stamp_data;
  Names names;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O:pack", keywords, &data, &name, &stamp)) return NULL;
  Py_buffer view;
  if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) return NULL;
  if (derive(name, &names) < 0 || stamp_bytes(stamp, &stamp_data) < 0) {
    PyBuffer_Release(&view);
    return NULL;
  }
  Output out = {NULL, 0, 0};
  PyThreadState *thread = PyEval_SaveThread();
  korvelin_packer *context = korvelin_packer_new();
  korvelin_status s =
      context == NULL ? KORVELIN_NO_MEMORY : korvelin_packer_begin(context, names.stored, stamp_text(stamp_data));
  /* Most inputs pack to less than their size; more comes in PIECE steps. */
  if (s == KORVELIN_OK && !output_reserve(&out, (size_t)view.len / 2)) s = KORVELIN_NO_MEMORY;
  if (s == KORVELIN_OK) s = push_all(context, view.buf, (size_t)view.len, &out);
  if (s == KORVELIN_OK) s = finish_all(context, &out);
  korvelin_packer_free(context);
  PyEval_RestoreThread(thread);
  PyBuffer_Release(&view);
  Py_XDECREF(stamp_data);
  return output_or_raise(s, &out);
}

/* derive_names(name) -> (stored name, output name or None), the output
 * name with its blanks. */
static PyObject *derive_names(PyObject *module, PyObject *name) {
  (void)module;
  Names names;
  if (derive(name, &names) < 0) return NULL;
  PyObject *stored = PyUnicode_DecodeFSDefault(names.stored);
  if (stored == NULL) return NULL;
  if (names.status == KORVELIN_EXTENSION_YYY) return Py_BuildValue("(NO)", stored, Py_None);
  return Py_BuildValue("(NN)", stored, PyUnicode_DecodeFSDefault(names.output));
}

/* check_input_start(head): raises the refusal that an input's first bytes
 * (up to two; fewer when the input has no more) call for. */
static PyObject *check_input_start(PyObject *module, PyObject *head) {
  (void)module;
  Py_buffer view;
  if (PyObject_GetBuffer(head, &view, PyBUF_SIMPLE) < 0) return NULL;
  const korvelin_status s = korvelin_check_input_start(view.buf, (size_t)view.len);
  PyBuffer_Release(&view);
  if (s != KORVELIN_OK) return raise_status(s);
  Py_RETURN_NONE;
}

static PyObject *pack_bound(PyObject *module, PyObject *size) {
  (void)module;
  PyObject *index = PyNumber_Index(size);
  if (index == NULL) return NULL;
  PyObject *zero = PyLong_FromLong(0);
  const int negative = zero == NULL ? -1 : PyObject_RichCompareBool(index, zero, Py_LT);
  Py_XDECREF(zero);
  if (negative != 0) {
    Py_DECREF(index);
    if (negative > 0) PyErr_SetString(PyExc_ValueError, "size must not be negative");
    return NULL;
  }
  const unsigned long long n = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  if (n == (unsigned long long)-1 && PyErr_Occurred()) return NULL;
  const unsigned long long bound = korvelin_pack_bound64(n);
  if (bound == ULLONG_MAX) {
    PyErr_SetString(PyExc_OverflowError, "size too large for a packed file's bound");
    return NULL;
  }
  return PyLong_FromUnsignedLongLong(bound);
}

/* error(status) -> the KorvelinError that status stands for. */
static PyObject *error(PyObject *module, PyObject *status) {
  (void)module;
  const long n = PyLong_AsLong(status);
  if (n == -1 && PyErr_Occurred()) return NULL;
  if (n < 0 || n >= STATUS_COUNT) {
    PyErr_Format(PyExc_ValueError, "no status %ld", n);
    return NULL;
  }
  return new_error((int)n);
}

static PyMethodDef module_functions[] = {
    {"pack", (PyCFunction)(void (*)(void))pack, METH_VARARGS | METH_KEYWORDS,
     "pack($module, /, data, name, stamp=None)\n--\n\nThe packed file of data, whole, as bytes."},
    {"pump", (PyCFunction)(void (*)(void))pump, METH_VARARGS | METH_KEYWORDS, NULL},
    {"derive_names", derive_names, METH_O, NULL},
    {"check_input_start", check_input_start, METH_O, NULL},
    {"pack_bound", pack_bound, METH_O,
     "pack_bound($module, size, /)\n--\n\nThe most bytes the packed file of a size-byte input can take."},
    {"error", error, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "korvelin._korvelin",
    "The C library's push context for CPython.",
    -1,
    module_functions,
    NULL,
    NULL,
    NULL,
    NULL,
};

static int add_status_codes(PyObject *module) {
  PyObject *codes = PyTuple_New(STATUS_COUNT);
  if (codes == NULL) return -1;
  for (int i = 0; i < STATUS_COUNT; ++i) {
    PyObject *code = PyUnicode_FromString(STATUS_CODES[i]);
    if (code == NULL) {
      Py_DECREF(codes);
      return -1;
    }
    PyTuple_SetItem(codes, i, code);
  }
  return PyModule_AddObject(module, "STATUS_CODES", codes) < 0 ? (Py_DECREF(codes), -1) : 0;
}

PyMODINIT_FUNC PyInit__korvelin(void) {
  PyObject *module = PyModule_Create(&module_definition);
  if (module == NULL) return NULL;
  KorvelinError = PyErr_NewExceptionWithDoc(
      "korvelin.KorvelinError",
      "A refusal or failure of the packer: .status is the C library's number, .code its name\n"
      "('EMPTY_INPUT', 'ALREADY_PACKED', 'EXTENSION_YYY', 'INPUT_STREAM', 'OUTPUT_STREAM', 'MISUSE', ...),\n"
      "and the text the command's message.",
      PyExc_Exception, NULL);
  PackerType = PyType_FromSpec(&Packer_spec);
  if (KorvelinError == NULL || PackerType == NULL ||
      PyModule_AddObjectRef(module, "KorvelinError", KorvelinError) < 0 ||
      PyModule_AddObjectRef(module, "Packer", PackerType) < 0 || add_status_codes(module) < 0 ||
      PyModule_AddStringConstant(module, "VERSION", korvelin_version_string()) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
