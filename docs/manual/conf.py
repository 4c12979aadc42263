# The KYT-ZQ user's manual. Built by the build's `docs` target, which stages
# these pages with the generated ones (pictures, code tables, the API's
# Doxygen XML) and passes the places below through the environment.
import os
import sys

project = "KYT-ZQ"
author = "ORVEK"
copyright = "ORVEK"
version = release = os.environ.get("KYT_DOCS_VERSION", "")

sys.path.insert(0, os.environ["KYT_DOCS_TOOLS"])
sys.path.insert(0, os.environ["KYT_DOCS_PYTHON"])

extensions = ["myst_parser", "breathe", "sphinx.ext.autodoc", "kytdocs"]
myst_enable_extensions = ["colon_fence", "deflist"]
myst_heading_anchors = 3
source_suffix = {".md": "markdown"}
# Options and commands keep their two hyphens.
smartquotes = False
exclude_patterns = ["_build"]

html_theme = "furo"
html_title = "KYT-ZQ manual"
html_static_path = []
html_show_sourcelink = False
html_copy_source = False

breathe_projects = {"KytZQ": os.environ["KYT_DOCS_DOXYGEN_XML"]}
breathe_default_project = "KytZQ"
breathe_domain_by_extension = {"h": "c", "hpp": "cpp"}
breathe_domain_by_file_pattern = {"*/KytFWU.h": "cpp"}
breathe_show_include = True

# kytzq's compiled part is not needed to read its documentation.
autodoc_mock_imports = ["kytzq._kytzq"]
autodoc_member_order = "bysource"
autodoc_typehints = "description"

kyt_exe = os.environ["KYT_DOCS_KYT"]
kyt_sim_plugin = os.environ.get("KYT_DOCS_SIM_PLUGIN", "")
kyt_scratch = os.environ["KYT_DOCS_SCRATCH"]
kyt_source_dir = os.environ["KYT_DOCS_SOURCE"]


def _drop_module_docstring(app, what, name, obj, options, lines):
    # The page has its own introduction; the module's is for help().
    if what == "module" and name == "kytzq":
        lines.clear()


def setup(app):
    app.connect("autodoc-process-docstring", _drop_module_docstring)
