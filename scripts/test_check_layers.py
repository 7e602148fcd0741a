#!/usr/bin/env python3
"""The layer check on small trees: what it must catch and what it must let be."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


class LayerCheckTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp(prefix="layer_check-")
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as handle:
                handle.write(text)
        return root

    def run_check(self, root, *extra):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_layers.main(["--root", root, "--known", os.path.join(root, "known.txt"), *extra])
        return code, out.getvalue()

    def test_finds_upward_includes_by_path_by_bare_name_in_brackets_and_beside(self):
        root = self.tree({
            "src/app/providers.h": "",
            "src/app/ui/navigator.h": "",
            "src/ledger/store/store.h": '#include "app/providers.h"\n',
            "src/ledger/records/entry.h": '#include "navigator.h"\n',
            "src/ledger/records/tag.h": '#include <app/ui/navigator.h>\n#include <QString>\n',
            "src/ledger/util/fine.h": '#include "../util/other.h"\n#include <vector>\n#include "gen.h"\n',
            "src/ledger/util/other.h": "",
            "src/app/app.cpp": '#include "ledger/store/store.h"\n',
        })
        violations, unplaced = check_layers.find_violations(root)
        self.assertEqual(unplaced, set())
        self.assertEqual(violations, {
            "up src/ledger/store/store.h -> src/app/providers.h",
            "up src/ledger/records/entry.h -> src/app/ui/navigator.h",
            "up src/ledger/records/tag.h -> src/app/ui/navigator.h",
        })

    def test_finds_circles_of_folders_within_a_layer(self):
        root = self.tree({
            "src/accounts/pages/a.h": '#include "accounts/widgets/b.h"\n',
            "src/accounts/widgets/b.h": '#include "accounts/dialogs/c.h"\n',
            "src/accounts/dialogs/c.h": '#include "accounts/pages/a.h"\n',
            "src/accounts/utils/d.h": '#include "accounts/widgets/b.h"\n',
        })
        violations, _ = check_layers.find_violations(root)
        self.assertEqual(violations, {
            "circle src/accounts/pages -> src/accounts/widgets",
            "circle src/accounts/widgets -> src/accounts/dialogs",
            "circle src/accounts/dialogs -> src/accounts/pages",
        })

    def test_finds_qml_and_script_imports_of_folders_and_files(self):
        root = self.tree({
            "src/app/Main.qml": 'import QtQuick\nimport "../accounts/pages"\n',
            "src/accounts/pages/AccountsPage.qml": (
                'import QtQuick\n'
                'import Coinvale 1.0\n'
                'import "../widgets" as Widgets\n'
                'import "qrc:/qt/qml/kit"\n'
                'import "../../kit/screen/missing"\n'
            ),
            "src/accounts/widgets/Row.qml": 'import "../pages"\n',
            "src/kit/screen/Card.qml": 'import "format.js" as Format\nimport "../../accounts/widgets"\n',
            "src/kit/screen/format.js": '.pragma library\n.import "../../app/helpers.js" as Helpers\n',
            "src/app/helpers.js": "",
        })
        violations, unplaced = check_layers.find_violations(root)
        self.assertEqual(unplaced, set())
        self.assertEqual(violations, {
            "up src/kit/screen/Card.qml -> src/accounts/widgets/",
            "up src/kit/screen/format.js -> src/app/helpers.js",
            "circle src/accounts/pages -> src/accounts/widgets",
            "circle src/accounts/widgets -> src/accounts/pages",
        })

    def test_known_list_accepts_only_what_it_lists_and_must_shrink(self):
        root = self.tree({
            "src/app/global.h": "",
            "src/kit/widgets/w.cpp": '#include "app/global.h"\n',
        })
        self.assertEqual(self.run_check(root)[0], 1)
        self.assertEqual(self.run_check(root, "--rewrite-known")[0], 0)
        self.assertEqual(self.run_check(root), (0, "layers hold; 1 known violations remain to be fixed\n"))
        # Fixed but still listed: fails until the line is removed.
        with open(os.path.join(root, "src/kit/widgets/w.cpp"), "w", encoding="utf-8") as handle:
            handle.write("")
        code, out = self.run_check(root)
        self.assertEqual(code, 1)
        self.assertIn("fixed, remove from known.txt: up src/kit/widgets/w.cpp -> src/app/global.h", out)

    def test_file_outside_every_layer_fails(self):
        root = self.tree({"src/elsewhere/x.h": ""})
        code, out = self.run_check(root)
        self.assertEqual(code, 1)
        self.assertIn("no layer for src/elsewhere/x.h", out)


if __name__ == "__main__":
    unittest.main()
