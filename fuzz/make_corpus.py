#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the DependencyManager fuzz target.

    python3 fuzz/make_corpus.py            # rewrites fuzz/corpus/seed-*

Each seed is a short program in the target's input format (README.md in this
folder describes it); together they reach every operation, every kind of
client and every scripted action at least once. Rerun after changing the
format, then replay them (ctest -R fuzz_replay).
"""

import os
import struct
import sys

# Operations, in the order of the target's Operation enum.
(NEW, DESTROY, COPY_CONSTRUCT, COPY_ASSIGN, MOVE_CONSTRUCT, MOVE_ASSIGN,
 REG_SOURCE, REG_PRUNER, REG_REPORTER, ADD_HANDLER, REG_LISTENER, SET_LOGGER,
 NOTIFY, SUPPRESS, UNSUPPRESS, SUPPRESS_VEC, UNSUPPRESS_VEC,
 REFRESH, REFRESH_ALL, REFRESH_TYPE, REFRESH_VEC, QUERIES,
 DEFINE_OBJECT, SET_PARENTS, ADD_STRING, PROBE, LOGGING, SET_MODES, WHY, UNREGISTER) = range(30)

# Scripted actions, in the order of Action::Kind.
(THROW_FAULT, THROW_RUNTIME, THROW_LOGIC, THROW_BAD_ALLOC, A_NOTIFY, A_SUPPRESS,
 A_QUERY, A_REFRESH, A_COPY_TEMP, A_CALL_NOK, A_MOVE_AWAY, A_ASSIGN_COPY,
 A_ASSIGN_MOVE, A_SET_MODES, A_UNDO) = range(15)

# Kinds of registration (operation UNREGISTER, action A_UNDO).
U_SOURCE, U_PRUNER, U_REPORTER, U_HANDLER, U_LISTENER = range(5)

# The fixed entries of the string pool.
EMPTY, A, B, UPPER_B, JOB, NUL, A_NUL_B, X10, X9, LONG, HIGH, A_NUL, FILE, C = range(14)
UNKNOWN_TYPE = 0xF0

MODIFY, CREATE, DELETE, UNKNOWN_EVENT = range(4)

# Refresh modes (operation SET_MODES, action A_SET_MODES): bit 0 incremental
# refresh, bit 1 change cutoff.
FULL, INCREMENTAL, CUTOFF, BOTH = range(4)
EVERY = 128  # trigger: every call


def node(type_index, name_index, primary=True, implementation=False):
    flags = 7 if implementation else (5 if not primary else 0)
    return bytes([(flags << 5) | type_index, name_index])


def nodes(*items):
    return bytes([len(items)]) + b"".join(items)


def status(result, message=EMPTY):
    return struct.pack("<i", result) + bytes([message])


SELF = 0x80         # action code bit: aim at the node the client is called about
PARENT = 0x40       # action code bit: aim at one of its parents (index in bits 2-5)


def action(trigger, kind, slot=0, code=0, target=None, swallow=False):
    return bytes([trigger, kind | (0x80 if swallow else 0), slot, code]) + (target or node(JOB, A))


def script(*actions):
    assert len(actions) <= 3
    return bytes([len(actions)]) + b"".join(actions)


NO_SCRIPT = script()


def new(selector=0):
    """Selector of a new client (even)."""
    return bytes([selector & 0xFE])


def reuse(index):
    """Selector of the index-th client made before (odd)."""
    return bytes([(index << 1) | 1])


def source(auto_create=True, flaky=False, deny=(), behaviour=NO_SCRIPT):
    flags = (0 if auto_create else 1) | (2 if flaky else 0)
    return new() + bytes([flags, len(deny)]) + b"".join(deny) + behaviour


def pruner(slot=0, mode=1, answer=2, forbidden=False, swallow_forbidden=False,
           target=None, behaviour=NO_SCRIPT):
    flags = (1 if forbidden else 0) | (2 if swallow_forbidden else 0)
    return new() + bytes([slot, mode, answer, flags]) + (target or node(JOB, A)) + behaviour


def reporter(reports=(), behaviour=NO_SCRIPT):
    """reports: (slot, event, node, swallow)."""
    body = bytes([len(reports)])
    for slot, event, target, swallow in reports:
        body += bytes([slot, event | (0x80 if swallow else 0)]) + target
    return new() + body + behaviour


def handler(answer=1, behaviour=NO_SCRIPT):
    return new() + bytes([answer]) + behaviour


def listener(answers=(status(0),), on_updated=NO_SCRIPT, on_deleted=NO_SCRIPT):
    assert 1 <= len(answers) <= 3
    return new() + bytes([len(answers) - 1]) + b"".join(answers) + on_updated + on_deleted


def logger(behaviour=NO_SCRIPT):
    return new() + behaviour


class Program:
    def __init__(self):
        self.data = b""

    def op(self, operation, slot=0, *parts, probe=None):
        self.data += bytes([operation, slot]) + b"".join(parts)
        if probe is not None:
            self.data += bytes([probe])
        return self

    # Operations framed as top-level manager operations end with the probe
    # kind used when they throw.
    def managed(self, operation, slot=0, *parts, probe=0):
        return self.op(operation, slot, *parts, probe=probe)

    def define(self, target, parents=nodes(), answers=(status(1),), on_update=NO_SCRIPT,
               on_parents=NO_SCRIPT):
        assert 1 <= len(answers) <= 4
        return self.op(DEFINE_OBJECT, 0, target, parents,
                       bytes([len(answers) - 1]), *answers, on_update, on_parents)


def chain(program, slot=0):
    """job/c <- job/b <- job/a, served by an auto-creating source."""
    program.managed(REG_SOURCE, slot, bytes([JOB]), source())
    program.define(node(JOB, C), nodes(node(JOB, B)))
    program.define(node(JOB, B), nodes(node(JOB, A)))
    program.managed(NOTIFY, slot, bytes([CREATE]), node(JOB, C))
    return program


def seeds():
    out = {}

    p = chain(Program())
    p.managed(REFRESH_ALL).managed(QUERIES, 0, bytes([JOB]))
    p.managed(REFRESH).managed(REFRESH_TYPE, 0, bytes([JOB]))
    out["chain-every-refresh"] = p

    p = chain(Program())
    p.managed(REFRESH_TYPE, 0, bytes([UNKNOWN_TYPE]), probe=1)
    p.managed(REFRESH_VEC, 0, nodes(node(JOB, X10), node(FILE, X9), node(JOB, A, implementation=True)))
    p.managed(QUERIES, 0, bytes([FILE]))
    out["refresh-unknown-type-and-new-nodes"] = p

    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source())
    p.define(node(JOB, A), nodes(node(JOB, B)))
    p.define(node(JOB, B), nodes(node(JOB, A)))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A))
    p.managed(REFRESH_ALL, probe=1).op(PROBE, 0, bytes([2]))
    p.op(SET_PARENTS, 0, node(JOB, B), nodes()).managed(REFRESH_ALL).op(PROBE, 0, bytes([3]))
    out["cycle-then-broken"] = p

    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source())
    p.define(node(JOB, X10), nodes(node(JOB, X10)))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, X10)).managed(REFRESH, probe=0)
    out["self-parent"] = p

    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source(auto_create=False))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, A))
    p.managed(ADD_HANDLER, 0, handler(answer=0)).managed(NOTIFY, 0, bytes([CREATE]), node(JOB, A))
    p.managed(ADD_HANDLER, 0, handler(answer=2)).managed(NOTIFY, 0, bytes([CREATE]), node(JOB, EMPTY))
    p.managed(ADD_HANDLER, 0, handler(answer=1)).managed(NOTIFY, 0, bytes([MODIFY]), node(B, A))
    p.managed(REFRESH_ALL).managed(QUERIES, 0, bytes([JOB]))
    out["missing-objects-and-handlers"] = p

    p = chain(Program())
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, X9))
    p.managed(REG_PRUNER, 0, bytes([JOB]), pruner(mode=1, answer=2))
    p.managed(REG_PRUNER, 0, bytes([A]), pruner(mode=2, answer=1, target=node(JOB, B)))
    p.managed(REG_PRUNER, 0, bytes([B]), pruner(mode=3, answer=3, forbidden=True,
                                                  swallow_forbidden=True))
    p.managed(REFRESH_ALL).managed(QUERIES, 0, bytes([JOB]))
    p.managed(REG_PRUNER, 0, bytes([C]), pruner(mode=0, answer=0, forbidden=True))
    p.managed(REFRESH, probe=1)
    out["pruners"] = p

    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source())
    p.managed(REG_REPORTER, 0, reporter([
        (0, CREATE, node(JOB, A), False),
        (0, MODIFY, node(JOB, B, primary=False), False),
        (0, UNKNOWN_EVENT, node(JOB, C), False),
        (0, CREATE, node(JOB, X9, implementation=True), False),
    ]))
    p.managed(REG_REPORTER, 0, reporter([(0, DELETE, node(JOB, B), True)]))
    p.managed(REG_REPORTER, 0, reuse(0))
    p.managed(REFRESH_ALL).managed(REFRESH_ALL)
    p.managed(NOTIFY, 0, bytes([DELETE]), node(JOB, A))
    p.managed(NOTIFY, 0, bytes([UNKNOWN_EVENT]), node(JOB, A))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, A, implementation=True))
    out["reporters-and-events"] = p

    p = chain(Program())
    p.managed(REG_LISTENER, 0, bytes([JOB]), listener(
        answers=(status(0, A), status(-1, B), status(8)),
        on_deleted=script(action(0, THROW_RUNTIME))))
    p.managed(REG_LISTENER, 0, bytes([JOB]), listener(
        answers=(status(1), status(4, LONG)), on_updated=script(action(2, THROW_FAULT))))
    p.managed(REG_LISTENER, 0, bytes([JOB]), reuse(0))
    p.define(node(JOB, A), answers=(status(1, X10), status(5), status(-2147483648), status(3)))
    p.managed(REFRESH_ALL).managed(REFRESH_ALL, probe=1)
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A)).managed(REFRESH_ALL)
    p.managed(NOTIFY, 0, bytes([DELETE]), node(JOB, C), probe=3)
    p.managed(NOTIFY, 0, bytes([DELETE]), node(JOB, C))
    out["listeners-answers-and-throws"] = p

    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source())
    p.managed(SET_LOGGER, 0, bytes([1]), logger(script(action(1, THROW_LOGIC))))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, A))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, B), probe=2)
    p.managed(SET_LOGGER, 0, bytes([0]))
    p.managed(NOTIFY, 0, bytes([DELETE]), node(JOB, A))
    p.managed(SET_LOGGER, 0, bytes([1]), reuse(0)).managed(NOTIFY, 0, bytes([DELETE]), node(JOB, B))
    out["logger-throws-and-null-logger"] = p

    p = chain(Program())
    p.managed(REFRESH_ALL)
    p.managed(SUPPRESS, 0, node(JOB, A)).managed(SUPPRESS, 0, node(FILE, X9))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A)).managed(REFRESH_ALL).managed(QUERIES, 0, bytes([JOB]))
    p.managed(UNSUPPRESS, 0, node(JOB, A)).managed(REFRESH_ALL)
    p.managed(SUPPRESS_VEC, 0, nodes(node(JOB, A), node(JOB, C), node(B, B), node(JOB, A)))
    p.managed(UNSUPPRESS_VEC, 0, nodes(node(JOB, C), node(UPPER_B, EMPTY)))
    p.managed(REFRESH_VEC, 0, nodes(node(JOB, C))).managed(UNSUPPRESS_VEC, 0, nodes())
    out["suppression"] = p

    p = chain(Program())
    p.managed(REFRESH_ALL)
    p.managed(COPY_CONSTRUCT, 1, bytes([0])).managed(COPY_ASSIGN, 2, bytes([1]))
    p.managed(COPY_ASSIGN, 2, bytes([2])).managed(MOVE_ASSIGN, 1, bytes([1]))
    p.managed(NOTIFY, 1, bytes([DELETE]), node(JOB, B)).managed(REFRESH_ALL, 1)
    p.managed(MOVE_CONSTRUCT, 2, bytes([1])).managed(MOVE_ASSIGN, 0, bytes([2]))
    p.managed(MOVE_CONSTRUCT, 1, bytes([1])).managed(COPY_CONSTRUCT, 0, bytes([0]))
    p.managed(DESTROY, 2).managed(NEW, 2).managed(REFRESH_ALL, 2).managed(DESTROY, 0)
    p.managed(REFRESH_ALL, 1)
    out["copies-moves-destruction"] = p

    # One client of each kind throwing each exception type in turn.
    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source(
        behaviour=script(action(3, THROW_BAD_ALLOC))))
    p.define(node(JOB, C), nodes(node(JOB, B)),
             on_update=script(action(0, THROW_RUNTIME)),
             on_parents=script(action(1, THROW_FAULT)))
    p.define(node(JOB, B), on_update=script(action(1, THROW_LOGIC)))
    p.managed(ADD_HANDLER, 0, handler(1, script(action(0, THROW_FAULT))))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, C))
    for probe in range(4):
        p.managed(REFRESH_ALL, probe=probe)
    p.managed(NOTIFY, 0, bytes([CREATE]), node(B, A), probe=1)
    p.managed(REFRESH_ALL).managed(REFRESH_ALL)
    p.managed(REG_SOURCE, 0, bytes([FILE]), source(behaviour=script(action(0, THROW_BAD_ALLOC))))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(FILE, A), probe=2)
    out["client-faults"] = p

    # Callbacks that call back: notify, suppress, queries, refreshes, copies,
    # moves and assignments from inside a refresh.
    p = chain(Program())
    p.managed(NEW, 1).managed(REG_SOURCE, 1, bytes([JOB]), reuse(0))
    p.define(node(JOB, B), nodes(node(JOB, A)), on_update=script(
        action(EVERY, A_NOTIFY, 0, CREATE, node(JOB, X10)),
        action(EVERY, A_NOTIFY, 1, MODIFY, node(JOB, X9), swallow=True),
        action(EVERY, A_REFRESH, 0, 1, swallow=True)))
    p.define(node(JOB, A), on_parents=script(
        action(0, A_SUPPRESS, 0, 1, node(JOB, C)),
        action(1, A_QUERY, 0),
        action(EVERY, A_REFRESH, 1, 3, node(JOB, X10), swallow=True)))
    p.managed(REG_LISTENER, 0, bytes([JOB]), listener(
        answers=(status(1),), on_updated=script(
            action(0, A_COPY_TEMP, 0), action(1, A_MOVE_AWAY, 0),
            action(2, A_ASSIGN_COPY, 0, 1, swallow=True))))
    p.managed(REFRESH_ALL).managed(REFRESH_ALL).managed(REFRESH_ALL)
    p.managed(REG_REPORTER, 0, reporter([(1, CREATE, node(JOB, B), False)], script(
        action(0, A_ASSIGN_MOVE, 0, 1, swallow=True), action(1, A_CALL_NOK, 0, 1, swallow=True),
        action(2, A_ASSIGN_MOVE, 2, 1, swallow=True))))
    p.managed(REG_REPORTER, 0, reporter([], script(
        action(EVERY, A_REFRESH, 1, 0, swallow=True),
        action(EVERY, A_REFRESH, 1, 2, node(JOB, A), swallow=True),
        action(EVERY, A_SUPPRESS, 0, 0, node(JOB, C)))))
    p.managed(REG_REPORTER, 0, reporter([], script(
        action(2, A_CALL_NOK, 0, 4), action(3, A_CALL_NOK, 0, 0xFE), action(4, A_CALL_NOK, 0, 8))))
    for _ in range(5):
        p.managed(REFRESH_ALL, probe=1)
    out["callbacks-calling-back"] = p

    # Callbacks that remove the node they are called about, or its parent,
    # while the library walks them: during an update, a parent fetch, a
    # creation event, a listener call and a source's lookup.
    p = chain(Program())
    p.managed(REFRESH_ALL)
    p.define(node(JOB, B), nodes(node(JOB, A)), on_update=script(
        action(EVERY, A_NOTIFY, 0, DELETE | SELF)))
    p.define(node(JOB, C), nodes(node(JOB, B), node(JOB, A)), on_parents=script(
        action(0, A_NOTIFY, 0, DELETE | PARENT | (1 << 2))))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, C))
    p.managed(REFRESH_ALL).managed(REFRESH_ALL)
    p.managed(SET_LOGGER, 0, bytes([1]), logger(script(action(EVERY, A_NOTIFY, 0, DELETE | SELF))))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, X10)).managed(REFRESH_ALL)
    p.managed(SET_LOGGER, 0, bytes([0]))
    p.managed(REG_LISTENER, 0, bytes([JOB]), listener(
        answers=(status(1),), on_updated=script(action(EVERY, A_NOTIFY, 0, DELETE | PARENT)),
        on_deleted=script(action(0, A_NOTIFY, 0, DELETE | SELF))))
    p.define(node(JOB, A), answers=(status(1),))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A)).managed(REFRESH_ALL).managed(REFRESH_ALL)
    p.managed(REG_SOURCE, 0, bytes([FILE]), source(behaviour=script(
        action(EVERY, A_NOTIFY, 0, MODIFY | SELF, swallow=True))))
    p.managed(REFRESH_VEC, 0, nodes(node(FILE, A), node(FILE, B)))
    out["callbacks-removing-nodes"] = p

    # Names and types: empty, NUL bytes, high bytes, long, prefixes.
    p = Program().op(ADD_STRING, 0, bytes([3]), b"n\x00m", bytes([0]))
    p.op(ADD_STRING, 0, bytes([200]), bytes(range(200)), bytes([15]))
    p.managed(REG_SOURCE, 0, bytes([EMPTY]), source())
    p.managed(REG_SOURCE, 0, bytes([NUL]), reuse(0))
    p.managed(REG_SOURCE, 0, bytes([LONG]), reuse(0))
    for type_index, name_index in [(EMPTY, EMPTY), (NUL, A_NUL_B), (NUL, A_NUL), (NUL, A),
                                   (LONG, LONG), (LONG, HIGH), (EMPTY, 14), (NUL, 15),
                                   (EMPTY, X10), (EMPTY, X9)]:
        p.managed(NOTIFY, 0, bytes([CREATE]), node(type_index, name_index))
    p.define(node(NUL, A), nodes(node(EMPTY, EMPTY), node(LONG, 15), node(NUL, A_NUL)))
    p.managed(REFRESH_ALL).managed(QUERIES, 0, bytes([NUL])).managed(QUERIES, 0, bytes([LONG]))
    p.managed(REFRESH_TYPE, 0, bytes([EMPTY])).managed(SUPPRESS, 0, node(NUL, A_NUL))
    out["strings-nul-long-empty"] = p

    p = chain(Program()).op(LOGGING, 0, bytes([11]))
    p.managed(REFRESH_ALL).op(LOGGING, 0, bytes([0])).managed(REFRESH_ALL)
    out["logging-on"] = p

    # Two managers sharing clients, with a reporter of one notifying the other.
    p = chain(Program(), 0)
    p.managed(NEW, 1).managed(REG_SOURCE, 1, bytes([JOB]), reuse(0))
    p.managed(REG_REPORTER, 1, reporter([(0, MODIFY, node(JOB, A), False),
                                         (1, CREATE, node(JOB, C), False)]))
    p.managed(REG_REPORTER, 0, reuse(0))
    p.managed(REFRESH_ALL, 1).managed(REFRESH_ALL, 0).managed(COPY_ASSIGN, 2, bytes([0]))
    p.managed(REFRESH_ALL, 2).op(PROBE, 2, bytes([1]))
    out["managers-sharing-clients"] = p

    p = Program().managed(REG_SOURCE, 0, bytes([JOB]), source(
        flaky=True, deny=(node(JOB, B),)))
    p.managed(ADD_HANDLER, 0, handler(3))
    p.define(node(JOB, C), nodes(node(JOB, B), node(JOB, A), node(JOB, X9, implementation=True)))
    for name in (A, B, C):
        p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, name))
    for probe in range(4):
        p.managed(REFRESH_ALL, probe=probe)
    out["flaky-and-denying-source"] = p

    # Incremental refresh: reports, new nodes, removed nodes, every refresh
    # form, a parent list changed without a report (the host breaks its
    # promise), a cycle made and broken, the why-queries, and the mode off again.
    p = chain(Program()).managed(SET_MODES, 0, bytes([INCREMENTAL]))
    p.managed(REFRESH_ALL).managed(WHY, 0, nodes(node(JOB, C), node(JOB, X10)))
    p.define(node(JOB, A), nodes(node(FILE, X9)))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A)).managed(REFRESH)
    p.managed(REFRESH_TYPE, 0, bytes([JOB])).managed(QUERIES, 0, bytes([FILE]))
    p.op(SET_PARENTS, 0, node(JOB, B), nodes(node(JOB, C)))       # unreported
    p.managed(REFRESH_ALL, probe=0).op(PROBE, 0, bytes([1]))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, B)).managed(REFRESH_ALL, probe=2)
    p.op(PROBE, 0, bytes([3]))
    p.op(SET_PARENTS, 0, node(JOB, B), nodes(node(JOB, A)))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, B)).managed(REFRESH_ALL, probe=1)
    p.managed(NOTIFY, 0, bytes([DELETE]), node(JOB, A)).managed(REFRESH_VEC, 0, nodes(node(JOB, X10)))
    p.managed(COPY_CONSTRUCT, 1, bytes([0])).managed(REFRESH_ALL, 1)
    p.managed(SET_MODES, 0, bytes([FULL])).managed(REFRESH_ALL).managed(WHY, 0, nodes())
    p.managed(SET_MODES, 0, bytes([INCREMENTAL])).managed(REFRESH_ALL).op(PROBE, 0, bytes([2]))
    out["incremental-refresh"] = p

    # The change cutoff over a chain: a top answering 0 then 1, a failing
    # middle (blocked below it), a suppressed node (held back below it),
    # released again, with the why-queries after each pass.
    p = chain(Program())
    p.define(node(JOB, A), answers=(status(1), status(0), status(0), status(1)))
    p.define(node(JOB, X9), nodes(node(JOB, C)))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, X9)).managed(SET_MODES, 0, bytes([CUTOFF]))
    for mode in (CUTOFF, BOTH):
        p.managed(SET_MODES, 0, bytes([mode]))
        for _ in range(3):
            p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A)).managed(REFRESH_ALL)
            p.managed(WHY, 0, nodes(node(JOB, A), node(JOB, X9)))
    p.define(node(JOB, B), nodes(node(JOB, A)), answers=(status(4, X10), status(4), status(1)))
    # A failed parent whose children no pass reached yet: they wait for
    # nothing so far.
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, B)).managed(REFRESH_VEC, 0, nodes(node(JOB, B)))
    p.managed(WHY, 0, nodes(node(JOB, C), node(JOB, X9)))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, B)).managed(REFRESH_ALL)
    p.managed(WHY, 0, nodes(node(JOB, X9), node(JOB, C), node(FILE, A))).managed(QUERIES, 0, bytes([JOB]))
    p.managed(SUPPRESS, 0, node(JOB, A)).managed(WHY, 0, nodes(node(JOB, B)))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A))
    p.managed(REFRESH_ALL).managed(WHY, 0, nodes(node(JOB, X9), node(JOB, B)))
    p.managed(UNSUPPRESS, 0, node(JOB, A)).managed(REFRESH_TYPE, 0, bytes([JOB]))
    p.managed(REFRESH_VEC, 0, nodes(node(JOB, C))).managed(WHY, 0, nodes(node(JOB, C)))
    p.managed(COPY_ASSIGN, 2, bytes([0])).managed(REFRESH_ALL, 2).op(PROBE, 2, bytes([3]))
    out["change-cutoff"] = p

    # Callbacks switching the modes while the manager refreshes or updates,
    # and asking why in the middle of it.
    p = chain(Program()).managed(SET_MODES, 0, bytes([BOTH]))
    p.define(node(JOB, B), nodes(node(JOB, A)), on_update=script(
        action(EVERY, A_SET_MODES, 0, FULL), action(EVERY, A_QUERY, 0, SELF)))
    p.define(node(JOB, C), nodes(node(JOB, B)), on_parents=script(
        action(EVERY, A_SET_MODES, 0, INCREMENTAL), action(1, A_QUERY, 0, PARENT)))
    p.managed(REG_REPORTER, 0, reporter([(0, MODIFY, node(JOB, A), False)], script(
        action(EVERY, A_SET_MODES, 0, BOTH), action(2, A_SET_MODES, 1, CUTOFF))))
    p.managed(REG_LISTENER, 0, bytes([JOB]), listener(
        answers=(status(1),), on_updated=script(action(EVERY, A_SET_MODES, 0, CUTOFF))))
    p.managed(NEW, 1).managed(REG_SOURCE, 1, bytes([JOB]), reuse(0))
    p.managed(NOTIFY, 1, bytes([CREATE]), node(JOB, C))
    for slot in (0, 1, 0):
        p.managed(REFRESH_ALL, slot).managed(REFRESH, slot).managed(REFRESH_TYPE, slot, bytes([JOB]))
    p.define(node(JOB, A), on_update=script(action(0, THROW_RUNTIME), action(1, A_SET_MODES, 0, BOTH)))
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, A)).managed(REFRESH_ALL, probe=1)
    p.managed(REFRESH_ALL, probe=3).managed(WHY, 0, nodes(node(JOB, A)))
    out["modes-switched-in-callbacks"] = p

    # Faults with both modes on: a source, a parent fetch and an update
    # throwing, a pruner removing what it may, a handler; probes after each.
    p = Program().managed(SET_MODES, 0, bytes([BOTH]))
    p.managed(REG_SOURCE, 0, bytes([JOB]), source(behaviour=script(action(4, THROW_BAD_ALLOC))))
    p.define(node(JOB, C), nodes(node(JOB, B), node(FILE, A)),
             on_parents=script(action(1, THROW_FAULT)))
    p.define(node(JOB, B), nodes(node(JOB, A)), on_update=script(action(1, THROW_LOGIC)))
    p.managed(ADD_HANDLER, 0, handler(1))
    p.managed(REG_PRUNER, 0, bytes([JOB]), pruner(mode=1, answer=2))
    p.managed(NOTIFY, 0, bytes([CREATE]), node(JOB, C)).managed(NOTIFY, 0, bytes([CREATE]), node(JOB, X9))
    for probe in range(4):
        p.managed(REFRESH_ALL, probe=probe).managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, C))
    p.managed(WHY, 0, nodes(node(JOB, C), node(FILE, A), node(JOB, X9)))
    out["faults-with-both-modes"] = p

    # Every seed above once more with a refresh mode on from the start.
    modes = (INCREMENTAL, BOTH, CUTOFF)
    for index, name in enumerate(sorted(out)):
        if name in ("incremental-refresh", "change-cutoff", "modes-switched-in-callbacks",
                    "faults-with-both-modes"):
            continue
        twin = Program()
        mode = modes[index % len(modes)]
        for slot in range(3):
            twin.managed(SET_MODES, slot, bytes([mode]))
        twin.data += out[name].data
        out["modes-" + name] = twin

    # Undoing registrations (after the twins, which keep their modes): every
    # kind at top level, of clients registered once, twice and never, and a
    # client made just now; then refreshes without them.
    p = chain(Program())
    p.managed(REG_LISTENER, 0, bytes([JOB]), listener((status(0),)))
    p.managed(REG_REPORTER, 0, reporter())
    p.managed(REG_PRUNER, 0, bytes([JOB]), pruner(mode=1, answer=0))
    p.managed(REG_PRUNER, 0, bytes([JOB]), reuse(0))
    p.managed(ADD_HANDLER, 0, handler(1))
    p.managed(REFRESH_ALL)
    p.managed(COPY_CONSTRUCT, 1, bytes([0]))
    for kind in (U_SOURCE, U_PRUNER, U_REPORTER, U_HANDLER, U_LISTENER):
        p.managed(UNREGISTER, 0, bytes([kind, JOB]), reuse(0))
        p.managed(UNREGISTER, 0, bytes([kind, JOB]), reuse(0))
    p.managed(UNREGISTER, 0, bytes([U_SOURCE, FILE]), source())
    p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, C)).managed(REFRESH_ALL, probe=1)
    p.managed(NOTIFY, 1, bytes([MODIFY]), node(JOB, C)).managed(REFRESH_ALL, 1)
    p.managed(REG_SOURCE, 0, bytes([JOB]), reuse(0)).managed(REFRESH_ALL).managed(QUERIES, 0, bytes([JOB]))
    out["undo-registrations"] = p

    # Undo calls from callbacks: on the manager running (refused, caught or
    # not) and on a copy in another slot (taken in the middle of the
    # running manager's pass), aimed at the type of the node updated.
    p = chain(Program())
    p.managed(COPY_CONSTRUCT, 1, bytes([0]))
    undo_listener = listener((status(1),), on_updated=script(
        action(EVERY, A_UNDO, 0, SELF | U_LISTENER, swallow=True),
        action(EVERY, A_UNDO, 1, SELF | U_LISTENER, swallow=True),
        action(3, A_UNDO, 0, SELF | U_SOURCE)))
    p.managed(REG_LISTENER, 0, bytes([JOB]), undo_listener)
    p.managed(REG_LISTENER, 1, bytes([JOB]), reuse(0))
    p.managed(REG_REPORTER, 0, reporter(behaviour=script(
        action(EVERY, A_UNDO, 1, U_REPORTER, swallow=True),
        action(EVERY, A_UNDO, 0, U_REPORTER, swallow=True))))
    p.managed(REG_REPORTER, 1, reuse(0))
    for _ in range(3):
        p.managed(NOTIFY, 0, bytes([MODIFY]), node(JOB, C)).managed(REFRESH_ALL, probe=1)
        p.managed(NOTIFY, 1, bytes([MODIFY]), node(JOB, C)).managed(REFRESH_ALL, 1, probe=3)
    out["undo-from-callbacks"] = p

    return out


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.startswith("seed-"):
            os.remove(os.path.join(folder, old))
    for name, program in sorted(seeds().items()):
        with open(os.path.join(folder, "seed-" + name), "wb") as out:
            out.write(program.data)
    print("wrote %d seeds to %s" % (len(seeds()), folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
