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
            "src/features/accounts/state/store.h": '#include "app/providers.h"\n',
            "src/features/accounts/models/entry.h": '#include "navigator.h"\n',
            "src/features/accounts/models/tag.h": '#include <app/ui/navigator.h>\n#include <QString>\n',
            "src/shared/utils/fine.h": '#include "../utils/other.h"\n#include <vector>\n#include "gen.h"\n',
            "src/shared/utils/other.h": "",
            "src/app/app.cpp": '#include "features/accounts/state/store.h"\n',
        })
        violations, unplaced = check_layers.find_violations(root)
        self.assertEqual(unplaced, set())
        self.assertEqual(violations, {
            "up src/features/accounts/state/store.h -> src/app/providers.h",
            "up src/features/accounts/models/entry.h -> src/app/ui/navigator.h",
            "up src/features/accounts/models/tag.h -> src/app/ui/navigator.h",
        })

    def test_finds_circles_of_folders_within_a_layer(self):
        root = self.tree({
            "src/features/accounts/pages/a.h": '#include "features/accounts/widgets/b.h"\n',
            "src/features/accounts/widgets/b.h": '#include "features/accounts/dialogs/c.h"\n',
            "src/features/accounts/dialogs/c.h": '#include "features/accounts/pages/a.h"\n',
            "src/features/accounts/utils/d.h": '#include "features/accounts/widgets/b.h"\n',
        })
        violations, _ = check_layers.find_violations(root)
        self.assertEqual(violations, {
            "circle src/features/accounts/pages -> src/features/accounts/widgets",
            "circle src/features/accounts/widgets -> src/features/accounts/dialogs",
            "circle src/features/accounts/dialogs -> src/features/accounts/pages",
        })

    def test_finds_qml_and_script_imports_of_folders_and_files(self):
        root = self.tree({
            "src/app/Main.qml": 'import QtQuick\nimport "../features/accounts/pages"\n',
            "src/features/accounts/pages/AccountsPage.qml": (
                'import QtQuick\n'
                'import Coinvale 1.0\n'
                'import "../widgets" as Widgets\n'
                'import "qrc:/qt/qml/kit"\n'
                'import "../../../shared/ui/missing"\n'
            ),
            "src/features/accounts/widgets/Row.qml": 'import "../pages"\n',
            "src/shared/ui/Card.qml": 'import "format.js" as Format\nimport "../../features/accounts/widgets"\n',
            "src/shared/ui/format.js": '.pragma library\n.import "../../app/helpers.js" as Helpers\n',
            "src/app/helpers.js": "",
        })
        violations, unplaced = check_layers.find_violations(root)
        self.assertEqual(unplaced, set())
        self.assertEqual(violations, {
            "up src/shared/ui/Card.qml -> src/features/accounts/widgets/",
            "up src/shared/ui/format.js -> src/app/helpers.js",
            "circle src/features/accounts/pages -> src/features/accounts/widgets",
            "circle src/features/accounts/widgets -> src/features/accounts/pages",
        })

    def test_known_list_accepts_only_what_it_lists_and_must_shrink(self):
        root = self.tree({
            "src/app/global.h": "",
            "src/shared/widgets/w.cpp": '#include "app/global.h"\n',
        })
        self.assertEqual(self.run_check(root)[0], 1)
        self.assertEqual(self.run_check(root, "--rewrite-known")[0], 0)
        self.assertEqual(self.run_check(root), (0, "layers hold; 1 known violations remain to be fixed\n"))
        # Fixed but still listed: fails until the line is removed.
        with open(os.path.join(root, "src/shared/widgets/w.cpp"), "w", encoding="utf-8") as handle:
            handle.write("")
        code, out = self.run_check(root)
        self.assertEqual(code, 1)
        self.assertIn("fixed, remove from known.txt: up src/shared/widgets/w.cpp -> src/app/global.h", out)

    def test_file_outside_every_layer_fails(self):
        root = self.tree({"src/elsewhere/x.h": ""})
        code, out = self.run_check(root)
        self.assertEqual(code, 1)
        self.assertIn("no layer for src/elsewhere/x.h", out)


if __name__ == "__main__":
    unittest.main()
