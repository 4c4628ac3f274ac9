#!/usr/bin/env python3
"""The layer check on small graphs with one fault each, and the graph configuring writes."""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KR508_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import architecture  # noqa: E402

# A few targets of every layer and of several core steps, in their directories, linked as the
# order allows.
TARGETS = {
    "KR508": "kr508", "controllers": "kr508/controllers", "kr508ctl_core": "tools/kr508ctl",
    "fault": "core/fault", "platform": "core/platform", "log": "core/log",
    "icd_codec": "core/codec", "drv_common": "core/drivers/common",
    "drv_uart": "core/drivers/uart", "recording": "core/recording", "app_icd": "core/icd",
    "safety": "core/safety", "session": "core/session", "readback": "core/readback",
    "remote": "core/remote", "record": "core/record",
    "ch347": "ch347", "spibridge": "spibridge", "ch347sim": "ch347/sim", "wire": "wire",
    "safefile": "safefile", "test_kit": "tests/support", "tst_session": "tests/session",
}
LINKS = [
    ("KR508", "controllers"), ("controllers", "session"), ("controllers", "record"),
    ("kr508ctl_core", "remote"), ("kr508ctl_core", "spibridge"),
    ("readback", "session"), ("remote", "session"), ("record", "recording"),
    ("session", "safety"), ("session", "app_icd"), ("safety", "icd_codec"),
    ("app_icd", "recording"), ("app_icd", "drv_uart"), ("recording", "safefile"),
    ("recording", "icd_codec"), ("drv_uart", "drv_common"), ("drv_uart", "fault"),
    ("drv_common", "ch347"), ("icd_codec", "wire"), ("log", "platform"),
    ("spibridge", "ch347"), ("ch347", "ch347sim"),
    ("tst_session", "session"), ("tst_session", "test_kit"), ("test_kit", "ch347sim"),
]


def graph_text(extra_targets=(), extra_links=()):
    lines = [f"target\t{name}\tSTATIC_LIBRARY\t{path}"
             for name, path in list(TARGETS.items()) + list(extra_targets)]
    lines += [f"link\t{a}\t{b}" for a, b in LINKS + list(extra_links)]
    return "\n".join(lines) + "\n"


# (what is wrong, targets added, links added, what the one problem must say)
FAULTS = [
    ("a core room above its step", [], [("icd_codec", "session")],
     ["icd_codec (core: core/codec) links session (core: core/session)", "step above"]),
    ("the journal's writer on its reader", [], [("recording", "record")],
     ["recording (core: core/recording) links record (core: core/record)"]),
    ("the service on the read-back room", [], [("app_icd", "record")],
     ["app_icd (core: core/icd) links record"]),
    ("two rooms of one step", [], [("readback", "remote")],
     ["readback (core: core/readback) links remote", "one step"]),
    ("two rooms of the lowest step", [], [("fault", "platform")],
     ["fault (core: core/fault) links platform", "one step"]),
    ("the core on a front end", [], [("session", "controllers")],
     ["session (core: core/session) links controllers (front)", "above"]),
    ("the interface on the core", [], [("spibridge", "log")],
     ["spibridge (interface) links log (core: core/log)", "above"]),
    ("what lies beside on the core", [], [("wire", "platform")],
     ["wire (beside) links platform", "beside"]),
    ("the product on the tests", [], [("session", "test_kit")],
     ["session (core: core/session) links test_kit (tests/support)", "not the product's"]),
    ("a core room in no step", [("scheduler", "core/scheduler")], [("session", "scheduler")],
     ["scheduler (core/scheduler/) is in no room"]),
]


class Order(unittest.TestCase):
    def test_the_order_as_built_passes(self):
        self.assertEqual(architecture.Graph(graph_text()).problems(), [])

    def test_each_fault_is_named(self):
        for what, targets, links, expected in FAULTS:
            with self.subTest(what):
                problems = architecture.Graph(graph_text(targets, links)).problems()
                self.assertEqual(len(problems), 1, problems)
                for text in expected:
                    self.assertIn(text, problems[0])

    def test_tests_may_use_anything(self):
        links = [("tst_session", "KR508"), ("test_kit", "record"), ("test_kit", "fault")]
        self.assertEqual(architecture.Graph(graph_text([], links)).problems(), [])

    def test_a_cycle_through_an_upward_link_is_named_once(self):
        problems = architecture.Graph(graph_text([], [("safety", "session")])).problems()
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("safety (core: core/safety) links session", problems[0])

    def test_a_graph_that_names_an_unlisted_target_is_refused(self):
        with self.assertRaisesRegex(ValueError, "nowhere"):
            architecture.Graph(graph_text([], [("session", "nowhere")]))


class Picture(unittest.TestCase):
    def test_the_source_is_the_same_for_the_same_graph_and_names_its_digest(self):
        first, digest = architecture.dot_source(architecture.Graph(graph_text()))
        # Targets and links listed in another order give the same picture.
        shuffled = "".join(reversed(graph_text().splitlines(keepends=True)))
        again, _ = architecture.dot_source(architecture.Graph(shuffled))
        self.assertEqual(first, again)
        self.assertIn(f'comment="kr508 target graph {digest}"', first)
        other, other_digest = architecture.dot_source(
            architecture.Graph(graph_text([], [("readback", "log")])))
        self.assertNotEqual(digest, other_digest)

    def test_the_core_steps_are_drawn_from_the_top(self):
        source, _ = architecture.dot_source(architecture.Graph(graph_text()))
        steps = [source.index(f"cluster_step{n} ") for n in (9, 8, 5, 1)]
        self.assertEqual(steps, sorted(steps))
        self.assertNotIn('"tst_session"', source)


class ConfiguredGraph(unittest.TestCase):
    def test_every_kind_of_link_is_in_the_graph(self):
        cmake = os.environ.get("CMAKE_COMMAND", "cmake")
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture")
        with tempfile.TemporaryDirectory(dir=os.getcwd()) as build:
            subprocess.run([cmake, "-S", fixture, "-B", build, f"-DKR508_SOURCE_DIR={SOURCE}"],
                           check=True, stdout=subprocess.DEVNULL, timeout=50)
            with open(os.path.join(build, "architecture", "targets.tsv")) as f:
                written = f.read()
        self.assertEqual(written, "".join(line + "\n" for line in [
            "target\tbase\tSTATIC_LIBRARY\t",
            "target\tconditional\tSTATIC_LIBRARY\t",
            "target\theader\tINTERFACE_LIBRARY\t",
            "link\theader\tbase",  # through its alias
            "target\thidden\tSTATIC_LIBRARY\t",
            "target\tinstalled\tSTATIC_LIBRARY\t",  # linked only when installed
            "target\tobjects\tOBJECT_LIBRARY\t",
            "target\tprogram\tEXECUTABLE\tsub",
            "link\tprogram\tuser",
            "target\tuser\tSTATIC_LIBRARY\t",
            "link\tuser\tconditional",
            "link\tuser\theader",
            "link\tuser\thidden",
            "link\tuser\tobjects",
        ]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
