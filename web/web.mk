# The web page: calcconv-batch's code built with Emscripten into one module,
# and the page's static files, in $(WEB_BUILD)/site/. Run from the top of
# the tree (make web).
WEB_BUILD ?= build-web
DEPS := $(WEB_BUILD)/deps
OBJ := $(WEB_BUILD)/obj
SITE := $(WEB_BUILD)/site
EMXX ?= em++
export NODE_PATH ?= /usr/share/nodejs

VERSION := $(shell sed -n '/^project/s/.*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

SOURCES := $(wildcard platform/*.cpp services/*.cpp worksheet/*.cpp csv/*.cpp conversion/*.cpp \
             batch/*.cpp xlsx/*.cpp web/*.cpp)
OBJECTS := $(patsubst %.cpp,$(OBJ)/%.o,$(SOURCES))

# The same warnings as the programs' build, as errors, and C++ exceptions
# caught (a run ends by one: services/process.cpp). The web build's
# settings: the version, the catalogues' folder in the module's files, the
# workbook writer linked in, batch/main.cpp's main under the name
# web/module.cpp calls, and the module's two ways in: main and the card's
# view (calcconv_page_view, through ccall).
CXXFLAGS := -std=c++20 -O2 -fexceptions -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Werror -I. \
  -I$(DEPS)/libxlsxwriter/include -I$(DEPS)/libxlsxwriter/third_party/minizip -I$(DEPS)/zlib \
  -DCALCCONV_VERSION='"$(VERSION)"' -DCALCCONV_LOCALEDIR='"/locale"' \
  -DCALCCONV_LOCALEDIR_FROM_BINDIR='"../share/locale"' -DCALCCONV_XLSXWRITER_LINKED \
  -MMD -MP
$(OBJ)/batch/main.o: CXXFLAGS += -Dmain=calcconv_batch_main

LDFLAGS := -O2 -fexceptions -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createCalcconv \
  -sENVIRONMENT=worker -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 \
  -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS,callMain,ccall,ENV \
  -sEXPORTED_FUNCTIONS=_main,_calcconv_page_view \
  -sINCOMING_MODULE_JS_API=instantiateWasm,noInitialRun,print,printErr,preRun,locateFile,quit \
  --embed-file $(WEB_BUILD)/locale@/locale

PO := $(wildcard po/*.po)
MO := $(patsubst po/%.po,$(WEB_BUILD)/locale/%/LC_MESSAGES/calcconv.mo,$(PO))

STATIC := $(wildcard web/site/*)
NODE_MODULES := web/node_modules/.package-lock.json

.PHONY: site deps
site: $(SITE)/calcconv.js $(patsubst web/site/%,$(SITE)/%,$(STATIC)) $(SITE)/fflate.js \
      $(SITE)/texts.json

deps: $(DEPS)/zlib/libz.a

UNZIP := $(DEPS)/libxlsxwriter/third_party/minizip/unzip.o

$(DEPS)/zlib/libz.a $(DEPS)/libxlsxwriter/src/libxlsxwriter.a $(UNZIP) &: web/build-deps.sh
	web/build-deps.sh $(DEPS)

$(OBJ)/%.o: %.cpp | $(DEPS)/zlib/libz.a
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -c $< -o $@

$(WEB_BUILD)/locale/%/LC_MESSAGES/calcconv.mo: po/%.po
	@mkdir -p $(dir $@)
	msgfmt --check --output-file=$@ $<

$(SITE)/calcconv.js: $(OBJECTS) $(MO) $(DEPS)/libxlsxwriter/src/libxlsxwriter.a $(UNZIP) \
                     $(DEPS)/zlib/libz.a
	@mkdir -p $(SITE)
	$(EMXX) $(LDFLAGS) -o $@ $(OBJECTS) $(DEPS)/libxlsxwriter/src/libxlsxwriter.a $(UNZIP) \
	  $(DEPS)/zlib/libz.a

$(SITE)/%: web/site/%
	@mkdir -p $(SITE)
	cp $< $@

$(NODE_MODULES): web/package.json web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	touch $@

# The zip writer, as the package ships it for browsers (an ES module).
$(SITE)/fflate.js: $(NODE_MODULES)
	@mkdir -p $(SITE)
	cp web/node_modules/fflate/esm/browser.js $@

# The page's own texts in Japanese, from the same catalogue.
$(SITE)/texts.json: $(PO) web/po_texts.mjs
	@mkdir -p $(SITE)
	node web/po_texts.mjs po/ja.po > $@.tmp && mv $@.tmp $@

-include $(OBJECTS:.o=.d)
