<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>LineEventList</name>
    <message>
        <source>只显示一个模块的事件</source>
        <translation>Show one module&apos;s events only</translation>
    </message>
    <message>
        <source>全部模块</source>
        <translation>All modules</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Events</translation>
    </message>
    <message numerus="yes">
        <source>%n 个事件</source>
        <translation>
            <numerusform>%n event</numerusform>
            <numerusform>%n events</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 / %2 个事件</source>
        <translation>%1 of %2 events</translation>
    </message>
</context>
<context>
    <name>LineTrend</name>
    <message>
        <source>线路趋势</source>
        <translation>Line Trend</translation>
    </message>
    <message>
        <source>勾选要显示的通道（最多 %1 条曲线）</source>
        <translation>Check the channels to show (at most %1 series)</translation>
    </message>
    <message>
        <source>每条曲线只保存所选通道的轮询值；全部数值都在线路的记录文件中</source>
        <translation>Only the chosen channels&apos; polls are held here; every value is in the line&apos;s recording</translation>
    </message>
    <message>
        <source>添加表格所选</source>
        <translation>Add Table Selection</translation>
    </message>
    <message>
        <source>线路窗口表格中选中的通道单元格成为曲线</source>
        <translation>The channel cells selected in the line window&apos;s table become series</translation>
    </message>
    <message>
        <source>线路窗口的表格中没有选中通道单元格</source>
        <translation>No channel cell is selected in the line window&apos;s table</translation>
    </message>
    <message>
        <source>全部取消</source>
        <translation>Clear All</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Series</translation>
    </message>
    <message>
        <source>当前值</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>显示全部</source>
        <translation>Show All</translation>
    </message>
    <message>
        <source>跟随最新</source>
        <translation>Follow Latest</translation>
    </message>
    <message>
        <source>滚轮缩放时间轴，左键拖动放大，右键拖动平移</source>
        <translation>Wheel zooms the time axis, left drag zooms in, right drag pans</translation>
    </message>
    <message>
        <source>线路趋势 %1</source>
        <translation>Line Trend %1</translation>
    </message>
    <message>
        <source>%1（站号 %2）</source>
        <translation>%1 (station %2)</translation>
    </message>
    <message>
        <source>最多 %1 条曲线：请先取消别的通道</source>
        <translation>At most %1 series: uncheck another channel first</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>未应答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>%1 条曲线（最多 %2 条）</source>
        <translation>%1 series (at most %2)</translation>
    </message>
    <message>
        <source>占用内存 %1 MB</source>
        <translation>%1 MB held</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>打开记录…</source>
        <translation>Open Recording…</translation>
    </message>
    <message>
        <source>导出 PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>线路 %1</source>
        <translation>Line %1</translation>
    </message>
    <message>
        <source>线路的记录文件中所选模块、所选通道的数值，在另一个趋势窗口中显示</source>
        <translation>The chosen modules&apos; and channels&apos; values from a line&apos;s recording, in a trend window of its own</translation>
    </message>
    <message>
        <source>打开线路的记录</source>
        <translation>Open a Line&apos;s Recording</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>%1 是一个模块的记录，不是线路的记录：请在监视窗口中打开它。</source>
        <translation>%1 is a recording of one module, not of a line: open it in the watch window.</translation>
    </message>
    <message>
        <source>%1：%2 行，用时 %3 秒</source>
        <translation>%1: %2 rows in %3 s</translation>
    </message>
    <message>
        <source>记录中没有模块 %1</source>
        <translation>The recording has no module %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>记录 %1</source>
        <translation>Recording %1</translation>
    </message>
    <message numerus="yes">
        <source>%n 行无法读取</source>
        <translation>
            <numerusform>%n line not read</numerusform>
            <numerusform>%n lines not read</numerusform>
        </translation>
    </message>
    <message>
        <source>占用内存 %1 KB</source>
        <translation>%1 KB held</translation>
    </message>
    <message>
        <source>最低</source>
        <translation>Lowest</translation>
    </message>
    <message>
        <source>最高</source>
        <translation>Highest</translation>
    </message>
    <message>
        <source>标记</source>
        <translation>Markers</translation>
    </message>
    <message>
        <source>在图上单击放置标记 A，再单击放置标记 B</source>
        <translation>Click on the chart to place marker A, click again to place marker B</translation>
    </message>
    <message>
        <source>B − A = %1 秒</source>
        <translation>B − A = %1 s</translation>
    </message>
    <message>
        <source>下限 %1 °C，上限 %2 °C（图中虚线）</source>
        <translation>Low limit %1 °C, high limit %2 °C (dashed in the chart)</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
</context>
<context>
    <name>LineWindow</name>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>打开线路文件…</source>
        <translation>Open Line File…</translation>
    </message>
    <message>
        <source>打开线路文件</source>
        <translation>Open Line File</translation>
    </message>
    <message>
        <source>线路文件 (*.json)</source>
        <translation>Line files (*.json)</translation>
    </message>
    <message>
        <source>取自扫描结果</source>
        <translation>From the Scan</translation>
    </message>
    <message>
        <source>总线扫描窗口找到的模块成为线路（共用地址的不算）</source>
        <translation>The modules the bus scan window found become the line (those sharing an address do not count)</translation>
    </message>
    <message>
        <source>总线扫描窗口还没有找到模块。</source>
        <translation>The bus scan window has found no module yet.</translation>
    </message>
    <message>
        <source>保存线路文件…</source>
        <translation>Save Line File…</translation>
    </message>
    <message>
        <source>线路的端口：COM 编号、设备路径或网络地址；保存时写入线路文件</source>
        <translation>The line&apos;s port: a COM number, a device path or a network address; saved into the line file</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>开始轮询</source>
        <translation>Start Polling</translation>
    </message>
    <message>
        <source>一个文件</source>
        <translation>One file</translation>
    </message>
    <message>
        <source>每小时一个文件</source>
        <translation>A file each hour</translation>
    </message>
    <message>
        <source>每天一个文件</source>
        <translation>A file each day</translation>
    </message>
    <message>
        <source>开始记录…</source>
        <translation>Record…</translation>
    </message>
    <message>
        <source>备份全部…</source>
        <translation>Back Up All…</translation>
    </message>
    <message>
        <source>线路报告…</source>
        <translation>Line Report…</translation>
    </message>
    <message>
        <source>分配下一个模块</source>
        <translation>Assign Next Module</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>硬件编号</source>
        <translation>Hardware id</translation>
    </message>
    <message>
        <source>最后轮询</source>
        <translation>Last poll</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>保存线路文件</source>
        <translation>Save Line File</translation>
    </message>
    <message>
        <source>线路已保存到 %1</source>
        <translation>The line is saved in %1</translation>
    </message>
    <message>
        <source>%1 CH%2</source>
        <translation>%1 CH%2</translation>
    </message>
    <message>
        <source>标签 %1</source>
        <translation>Tag %1</translation>
    </message>
    <message>
        <source>下限 %1 °C，上限 %2 °C</source>
        <translation>low limit %1 °C, high limit %2 °C</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>下限 (°C)</source>
        <translation>Low limit (°C)</translation>
    </message>
    <message>
        <source>上限 (°C)</source>
        <translation>High limit (°C)</translation>
    </message>
    <message>
        <source>上下限须为数字（可留空），且下限不高于上限。</source>
        <translation>Limits must be numbers (or left empty), the low one not above the high one.</translation>
    </message>
    <message>
        <source>请先填写线路的端口。</source>
        <translation>Give the line&apos;s port first.</translation>
    </message>
    <message>
        <source>线路中没有模块：请先打开线路文件或使用扫描结果。</source>
        <translation>The line has no module: open a line file or take the scan&apos;s list first.</translation>
    </message>
    <message>
        <source>停止轮询</source>
        <translation>Stop Polling</translation>
    </message>
    <message numerus="yes">
        <source>传感器故障 %n 路</source>
        <translation>
            <numerusform>%n failed sensor</numerusform>
            <numerusform>%n failed sensors</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>超限 %n 路</source>
        <translation>
            <numerusform>%n beyond a limit</numerusform>
            <numerusform>%n beyond a limit</numerusform>
        </translation>
    </message>
    <message>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>记录已停止：%1</source>
        <translation>Recording stopped: %1</translation>
    </message>
    <message>
        <source>记录线路</source>
        <translation>Record the Line</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop Recording</translation>
    </message>
    <message>
        <source>备份到文件夹</source>
        <translation>Back Up into Folder</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 个模块中 %2 个已备份到 %3</source>
        <translation>%2 of %1 modules backed up in %3</translation>
    </message>
    <message>
        <source>线路报告</source>
        <translation>Line Report</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf);;HTML 文件 (*.html)</source>
        <translation>PDF files (*.pdf);;HTML files (*.html)</translation>
    </message>
    <message>
        <source>报告已写入 %1：%2 个模块中 %3 个合格</source>
        <translation>The report is in %1: %3 of %2 modules passed</translation>
    </message>
    <message>
        <source>线路中每个模块都已分配（都有硬件编号）。</source>
        <translation>Every module of the line is assigned (each has a hardware id).</translation>
    </message>
    <message>
        <source>正在分配…</source>
        <translation>Assigning…</translation>
    </message>
    <message>
        <source>%1 未分配：%2</source>
        <translation>%1 not assigned: %2</translation>
    </message>
    <message>
        <source>已分配并确认</source>
        <translation>assigned and confirmed</translation>
    </message>
    <message numerus="yes">
        <source>%n 个模块</source>
        <translation>
            <numerusform>%n module</numerusform>
            <numerusform>%n modules</numerusform>
        </translation>
    </message>
    <message>
        <source>%1，%2 bit/s %3</source>
        <translation>%1, %2 bit/s %3</translation>
    </message>
    <message>
        <source>轮询 %1 次，未应答 %2 次</source>
        <translation>%1 polls, %2 unanswered</translation>
    </message>
    <message>
        <source>记录到 %1（%2 行）</source>
        <translation>recording to %1 (%2 rows)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>趋势…</source>
        <translation>Trend…</translation>
    </message>
    <message>
        <source>所选模块的所选通道画在一张趋势图上（最多 %1 条曲线）</source>
        <translation>Chosen channels of chosen modules on one trend chart (at most %1 series)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>上次的线路文件 %1 未能打开：%2</source>
        <translation>The last line file %1 could not be opened: %2</translation>
    </message>
    <message>
        <source>线路%1有未保存的更改。保存吗？</source>
        <translation>Line%1 has unsaved changes. Save them?</translation>
    </message>
    <message>
        <source>「%1」</source>
        <translation> “%1”</translation>
    </message>
    <message>
        <source>线路%1有未保存的更改。放弃这些更改？</source>
        <translation>Line%1 has unsaved changes. Discard them?</translation>
    </message>
    <message>
        <source>%1 已确认：在新设置下应答，硬件编号已保存到 %2</source>
        <translation>%1 confirmed: it answers at its new settings; its hardware id is saved to %2</translation>
    </message>
    <message>
        <source>%1 已确认：在新设置下应答；硬件编号尚未保存</source>
        <translation>%1 confirmed: it answers at its new settings; its hardware id is not saved yet</translation>
    </message>
    <message>
        <source>线路名称</source>
        <translation>Line name</translation>
    </message>
    <message>
        <source>线路所在地点</source>
        <translation>Where the line is</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>调试人员（报告中的操作员）</source>
        <translation>Who commissions the line (the report&apos;s operator)</translation>
    </message>
    <message>
        <source>添加模块</source>
        <translation>Add Module</translation>
    </message>
    <message>
        <source>在当前行之后添加一个模块（下一个空闲站号）</source>
        <translation>Add a module after the current row (at the next free station)</translation>
    </message>
    <message>
        <source>删除模块</source>
        <translation>Remove Module</translation>
    </message>
    <message>
        <source>删除所选行的模块</source>
        <translation>Remove the modules of the selected rows</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>当前模块上移一行</source>
        <translation>Move the current module up a row</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>当前模块下移一行</source>
        <translation>Move the current module down a row</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>撤销对线路的上一次编辑 (%1)</source>
        <translation>Undo the last edit of the line (%1)</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>重做撤销的编辑 (%1)</source>
        <translation>Redo the edit undone (%1)</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperatures</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low limits</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High limits</translation>
    </message>
    <message>
        <source>通道单元格显示的内容：温度读数，或在表格中直接编辑的标签、下限、上限</source>
        <translation>What the channel cells show: the temperatures read, or the tags, low or high limits, edited in the table itself</translation>
    </message>
    <message>
        <source>通道显示</source>
        <translation>Channels show</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>地点</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>模块名称、站号和标签/下限/上限视图中的通道可直接编辑：F2、回车或输入文字，Tab 和方向键移动；Ctrl+V 粘贴电子表格的行（通道、标签、下限、上限）或一块单元格；温度视图中双击通道单元格打开它的标签和上下限</source>
        <translation>Module names, stations and, in the tag and limit views, the channels are edited in place: F2, Enter or typing; Tab and the arrows move on. Ctrl+V pastes a spreadsheet&apos;s rows (channel, tag, low, high) or a block of cells. In the temperature view, double-click a channel&apos;s cell for its tag and limits</translation>
    </message>
    <message>
        <source>轮询或其他操作进行时不能增删、移动模块或改变站号</source>
        <translation>Modules are added, removed, moved or given another station only while the line is not polled or busy</translation>
    </message>
    <message>
        <source>重命名 %1</source>
        <translation>Rename %1</translation>
    </message>
    <message>
        <source>已有名为 %1 的模块</source>
        <translation>There is a module named %1 already</translation>
    </message>
    <message>
        <source>模块名称不能为空</source>
        <translation>A module needs a name</translation>
    </message>
    <message>
        <source>%1 的站号</source>
        <translation>Station of %1</translation>
    </message>
    <message>
        <source>站号须为 1 到 247 的整数</source>
        <translation>A station is a whole number from 1 to 247</translation>
    </message>
    <message>
        <source>站号 %1 已是 %2 的</source>
        <translation>Station %1 is %2&apos;s already</translation>
    </message>
    <message>
        <source>「%1」不是数字</source>
        <translation>“%1” is not a number</translation>
    </message>
    <message>
        <source>%1：下限不能高于上限</source>
        <translation>%1: the low limit cannot be above the high limit</translation>
    </message>
    <message>
        <source>粘贴未进行：第 %1 行的模块 %2 不在线路中</source>
        <translation>Nothing pasted: module %2 of row %1 is not on the line</translation>
    </message>
    <message>
        <source>粘贴未进行：第 %1 行的上下限须为数字，且下限不高于上限</source>
        <translation>Nothing pasted: the limits of row %1 must be numbers, the low one not above the high one</translation>
    </message>
    <message>
        <source>粘贴未进行：一块单元格粘贴到标签、下限或上限视图的通道单元格；其他情况每行须为通道、标签、下限、上限</source>
        <translation>Nothing pasted: a block of cells goes into the channel cells of the tag, low or high limit view; otherwise each row must be channel, tag, low, high</translation>
    </message>
    <message>
        <source>粘贴未进行：%1 行 %2 列超出表格</source>
        <translation>Nothing pasted: %1 rows by %2 columns go beyond the table</translation>
    </message>
    <message>
        <source>粘贴未进行：%1 CH%2 的「%3」不是数字或下限高于上限</source>
        <translation>Nothing pasted: “%3” for %1 CH%2 is not a number, or the low limit is above the high one</translation>
    </message>
    <message numerus="yes">
        <source>粘贴 %n 个通道</source>
        <translation>
            <numerusform>Paste %n channel</numerusform>
            <numerusform>Paste %n channels</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已粘贴 %n 个通道</source>
        <translation>
            <numerusform>%n channel pasted</numerusform>
            <numerusform>%n channels pasted</numerusform>
        </translation>
    </message>
    <message>
        <source>线路上已有 247 个站号</source>
        <translation>All 247 stations of the line are taken</translation>
    </message>
    <message>
        <source>添加 %1</source>
        <translation>Add %1</translation>
    </message>
    <message>
        <source>删除 %1</source>
        <translation>Remove %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>移动 %1</source>
        <translation>Move %1</translation>
    </message>
    <message>
        <source>清除所选单元格</source>
        <translation>Clear the selected cells</translation>
    </message>
    <message>
        <source>传感器故障：%1</source>
        <translation>Sensor failed: %1</translation>
    </message>
    <message>
        <source>低于下限：%1</source>
        <translation>Below the low limit: %1</translation>
    </message>
    <message>
        <source>高于上限：%1</source>
        <translation>Above the high limit: %1</translation>
    </message>
    <message>
        <source>帧监视</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>在表格下方显示线路上发送和接收的每一帧</source>
        <translation>Show every frame sent and received on the line below the table</translation>
    </message>
    <message>
        <source>线路上只接一个新模块（出厂为站号 1，9600 8N1，或说明它现在的设置）：写入计划的站号、线路的串口设置和通道的计划值，重启后在新设置下确认</source>
        <translation>Only one new module on the line (station 1, 9600 8N1 from the factory, or say its settings now): writes the planned station, the line&apos;s serial settings and the channels&apos; planned values, and confirms it at the new settings after its restart</translation>
    </message>
    <message>
        <source>模块窗口…</source>
        <translation>Module Window…</translation>
    </message>
    <message>
        <source>当前行的模块在模块窗口中打开（停止轮询）</source>
        <translation>Open the current row&apos;s module in the module window (polling stops)</translation>
    </message>
    <message>
        <source>只把一个新模块接到线路上。它将成为 %1：站号 %2，%3 bit/s %4。
新模块现在的站号、波特率和格式（出厂为 1 9600 8N1）：</source>
        <translation>Connect only one new module to the line. It becomes %1: station %2, %3 bit/s %4.
The new module&apos;s station, rate and format now (1 9600 8N1 from the factory):</translation>
    </message>
    <message>
        <source>「%1」不是站号、波特率和格式，例如 1 9600 8N1。</source>
        <translation>“%1” is not a station, a rate and a format, such as 1 9600 8N1.</translation>
    </message>
    <message>
        <source>请先选择一个模块行</source>
        <translation>Choose a module&apos;s row first</translation>
    </message>
    <message>
        <source>轮询已停止：%1 在模块窗口中</source>
        <translation>Polling stopped: %1 is in the module window</translation>
    </message>
    <message>
        <source>备份、报告或分配进行时不能打开模块窗口</source>
        <translation>The module window does not open while a backup, report or assignment runs</translation>
    </message>
    <message>
        <source>保存到线路打开时的文件</source>
        <translation>Save to the file the line was opened from</translation>
    </message>
    <message>
        <source>开始或停止轮询</source>
        <translation>Start or stop polling</translation>
    </message>
    <message>
        <source>校准…</source>
        <translation>Calibrate…</translation>
    </message>
    <message>
        <source>当前单元格的通道对照参考仪器校准：校准前读数、写入偏移、校准后读数，记入线路的记录（停止轮询）</source>
        <translation>The current cell&apos;s channel calibrated against a reference instrument: as found, the offset written, as left, kept in the line&apos;s record (polling stops)</translation>
    </message>
    <message>
        <source>回路检查…</source>
        <translation>Loop check…</translation>
    </message>
    <message>
        <source>当前行的模块：加热一个传感器，看哪一路通道变化，是否为预期通道，记入线路的记录（停止轮询）</source>
        <translation>The current row&apos;s module: warm one sensor, see which channel moves and whether it is the expected one, kept in the line&apos;s record (polling stops)</translation>
    </message>
    <message>
        <source>轮询已停止：线路用于 %1 的校准或回路检查</source>
        <translation>Polling stopped: the line is used for a calibration or loop check of %1</translation>
    </message>
    <message>
        <source>备份、报告、分配或另一个校准进行时不能校准或做回路检查</source>
        <translation>No calibration or loop check while a backup, report, assignment or another calibration is under way</translation>
    </message>
    <message>
        <source>轮询已停止：%1</source>
        <translation>Polling stopped: %1</translation>
    </message>
    <message>
        <source>最后应答</source>
        <translation>Last answer</translation>
    </message>
    <message>
        <source>对照计划</source>
        <translation>Check Plan</translation>
    </message>
    <message>
        <source>读取每个模块的设置，与线路文件的计划对照（站号、波特率、格式、硬件编号，各通道的输入类型、偏移和错误输出）：不符的模块着色，状态和提示中列出不同之处；结果记入线路的记录</source>
        <translation>Read every module&apos;s settings and compare them with the line file&apos;s plan (station, rate, format, hardware id, and each channel&apos;s input type, offset and error output): a module that differs is coloured and its differences named in its state and tooltip; the result goes into the line&apos;s record</translation>
    </message>
    <message>
        <source>采用模块…</source>
        <translation>Adopt Module…</translation>
    </message>
    <message>
        <source>当前行的站号上换了一个模块，而它的设置都与计划相符：询问后把它的硬件编号写入线路文件，并记入线路的记录</source>
        <translation>Another module is at the current row&apos;s station and its settings are all as planned: after asking, its hardware id is written into the line file and into the line&apos;s record</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Events</translation>
    </message>
    <message>
        <source>在表格下方显示线路的事件：模块失联与恢复、传感器故障与修复、超限与恢复、写入的配置、分配、检查、校准和采用，可按模块筛选</source>
        <translation>Show the line&apos;s events below the table: modules lost and back, sensors failed and repaired, limits crossed and back, configurations written, assignments, checks, calibrations and adoptions, filtered by module</translation>
    </message>
    <message>
        <source>线路的记录未能读取，事件不写入记录：%1</source>
        <translation>The line&apos;s record could not be read; events are not recorded: %1</translation>
    </message>
    <message>
        <source>最后一次应答：%1</source>
        <translation>Last answered: %1</translation>
    </message>
    <message>
        <source>本次打开线路后还没有应答</source>
        <translation>No answer since the line was opened</translation>
    </message>
    <message>
        <source>线路的事件不再写入记录：%1</source>
        <translation>The line&apos;s events are no longer recorded: %1</translation>
    </message>
    <message>
        <source>线路文件中的硬件编号：%1</source>
        <translation>Hardware id in the line file: %1</translation>
    </message>
    <message>
        <source>站号 %1 上应答的模块：%2</source>
        <translation>Module answering at station %1: %2</translation>
    </message>
    <message>
        <source>另一模块（硬件编号 %1）</source>
        <translation>another module (hardware id %1)</translation>
    </message>
    <message numerus="yes">
        <source>与计划不符 %n 项</source>
        <translation>
            <numerusform>%n difference from the plan</numerusform>
            <numerusform>%n differences from the plan</numerusform>
        </translation>
    </message>
    <message>
        <source>%1：站号 %2 上换了一个模块，其余计划值都相符（可采用）</source>
        <translation>%1: another module is at station %2, with every other planned value (it can be adopted)</translation>
    </message>
    <message>
        <source>%1 与计划不符（%2 对照）：</source>
        <translation>%1 differs from its plan (checked %2):</translation>
    </message>
    <message>
        <source>%1%2：计划 %3，实际 %4</source>
        <translation>%1%2: planned %3, found %4</translation>
    </message>
    <message>
        <source>%1 与计划相符（%2 对照）</source>
        <translation>%1 is as planned (checked %2)</translation>
    </message>
    <message>
        <source>对照计划：%1 个模块相符，%2 个不符，%3 个未应答</source>
        <translation>Plan checked: %1 modules as planned, %2 differ, %3 did not answer</translation>
    </message>
    <message>
        <source>轮询或其他操作进行时不能采用模块</source>
        <translation>A module is adopted only while the line is not polled or busy</translation>
    </message>
    <message>
        <source>%1 未应答：%2</source>
        <translation>%1 did not answer: %2</translation>
    </message>
    <message>
        <source>%1 与计划相符，硬件编号也是线路文件中的：无需采用。</source>
        <translation>%1 is as planned, with the hardware id the line file holds: nothing to adopt.</translation>
    </message>
    <message>
        <source>%1 与计划不符（%2）：未采用。只有其余设置都与计划相符的模块才能采用；请先检查模块的设置，或修改计划。</source>
        <translation>%1 differs from its plan (%2): not adopted. Only a module whose other settings are all as planned is adopted; check the module&apos;s settings first, or change the plan.</translation>
    </message>
    <message>
        <source>站号 %1 上换了一个模块：它的硬件编号是 %2，线路文件中 %3 的是 %4；其余计划值都相符。
把硬件编号 %2 写入线路文件，作为 %3？</source>
        <translation>Another module is at station %1: its hardware id is %2, the line file names %4 for %3; every other planned value is as planned.
Write hardware id %2 into the line file as %3&apos;s?</translation>
    </message>
    <message>
        <source>%3（站号 %1）与计划相符，线路文件中还没有它的硬件编号。
把硬件编号 %2 写入线路文件？</source>
        <translation>%3 (station %1) is as planned, and the line file holds no hardware id for it yet.
Write hardware id %2 into the line file?</translation>
    </message>
    <message>
        <source>%1 未采用：线路文件未改动</source>
        <translation>%1 not adopted: the line file is as it was</translation>
    </message>
    <message>
        <source>采用 %1 的硬件编号</source>
        <translation>Adopt %1&apos;s hardware id</translation>
    </message>
    <message>
        <source>已采用 %1 的硬件编号 %2，已保存到 %3</source>
        <translation>Hardware id %2 adopted for %1, saved in %3</translation>
    </message>
    <message>
        <source>已采用 %1 的硬件编号 %2；线路文件尚未保存</source>
        <translation>Hardware id %2 adopted for %1; the line file is not saved yet</translation>
    </message>
    <message>
        <source>项目、地点和操作员</source>
        <translation>Project, location and operator</translation>
    </message>
    <message>
        <source>线路的记录未能读取，报告未写：%1</source>
        <translation>The line&apos;s record could not be read; no report was written: %1</translation>
    </message>
</context>
<context>
    <name>LineWindowMqtt</name>
    <message>
        <source>已确认 %1 条，排队 %2 条，丢弃 %3 条</source>
        <translation>%1 acknowledged, %2 queued, %3 dropped</translation>
    </message>
    <message>
        <source>没有填写用户名和密码所在的文件</source>
        <translation>no file given for the user name and password</translation>
    </message>
    <message>
        <source>环境变量 %1 没有设置</source>
        <translation>the environment variable %1 is not set</translation>
    </message>
    <message>
        <source>MQTT…</source>
        <translation>MQTT…</translation>
    </message>
    <message>
        <source>轮询时把每个模块的读数发布到 MQTT broker（主题 前缀/线路/模块，保留，QoS 1）</source>
        <translation>While the line is polled, publish each module&apos;s reading to an MQTT broker (topic prefix/line/module, retained, QoS 1)</translation>
    </message>
    <message>
        <source>不发布到 MQTT：%1</source>
        <translation>Not publishing to MQTT: %1</translation>
    </message>
    <message>
        <source>MQTT：正在结束发布…</source>
        <translation>MQTT: ending publishing…</translation>
    </message>
    <message>
        <source>MQTT：已停止发布（%1）</source>
        <translation>MQTT: publishing stopped (%1)</translation>
    </message>
    <message>
        <source>MQTT：正在连接 %1（排队 %2 条）</source>
        <translation>MQTT: connecting to %1 (%2 queued)</translation>
    </message>
    <message>
        <source>MQTT：%1 不可达：%2（%3）</source>
        <translation>MQTT: %1 is away: %2 (%3)</translation>
    </message>
    <message>
        <source>MQTT：已连接 %1（%2）</source>
        <translation>MQTT: connected to %1 (%2)</translation>
    </message>
    <message>
        <source>MQTT：轮询时发布</source>
        <translation>MQTT: publishes while polling</translation>
    </message>
    <message>
        <source>MQTT：不发布</source>
        <translation>MQTT: not publishing</translation>
    </message>
    <message>
        <source>发布到 MQTT</source>
        <translation>Publish to MQTT</translation>
    </message>
    <message>
        <source>轮询时发布每个模块的读数</source>
        <translation>Publish each module&apos;s reading while the line is polled</translation>
    </message>
    <message>
        <source>mqtt://主机[:端口]/前缀，或 mqtts://（TLS，用系统的证书）；每个模块发布到 前缀/线路/模块，线路状态在 前缀/线路/status</source>
        <translation>mqtt://host[:port]/prefix, or mqtts:// (TLS, with the system&apos;s certificates); each module is published to prefix/line/module, the line&apos;s state to prefix/line/status</translation>
    </message>
    <message>
        <source>无（匿名）</source>
        <translation>None (anonymous)</translation>
    </message>
    <message>
        <source>来自文件</source>
        <translation>From a file</translation>
    </message>
    <message>
        <source>来自环境变量</source>
        <translation>From environment variables</translation>
    </message>
    <message>
        <source>第一行是用户名，第二行是密码</source>
        <translation>The first line holds the user name, the second the password</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>用户名和密码所在的文件</source>
        <translation>The file with the user name and password</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source> 条</source>
        <translation> messages</translation>
    </message>
    <message>
        <source>broker 不可达时保留的消息数；超出时丢弃最早的并计数</source>
        <translation>Messages kept while the broker is away; beyond that the oldest are dropped and counted</translation>
    </message>
    <message>
        <source>密码不保存在设置中：它来自文件或环境变量。</source>
        <translation>No password is kept in the settings: it comes from a file or the environment.</translation>
    </message>
    <message>
        <source>Broker 地址</source>
        <translation>Broker address</translation>
    </message>
    <message>
        <source>用户名和密码</source>
        <translation>User name and password</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>用户名变量</source>
        <translation>User name variable</translation>
    </message>
    <message>
        <source>密码变量</source>
        <translation>Password variable</translation>
    </message>
    <message>
        <source>离线队列上限</source>
        <translation>Queue while away</translation>
    </message>
</context>
<context>
    <name>LineWindowSheet</name>
    <message>
        <source>导出表格…</source>
        <translation>Export for Spreadsheet…</translation>
    </message>
    <message>
        <source>线路的记录（正在记录的，或选择一个）写成电子表格双击即可打开的 CSV：UTF-8 带 BOM，一行表头（模块、通道和标签），本地时间</source>
        <translation>The line&apos;s recording (the one being written, or one you choose) as a CSV that a spreadsheet opens by a double-click: UTF-8 with a byte order mark, one header row (module, channel and tag), local time</translation>
    </message>
    <message>
        <source>导出哪个线路记录</source>
        <translation>Which line recording to export</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>导出为电子表格</source>
        <translation>Export for a Spreadsheet</translation>
    </message>
    <message>
        <source>未导出：%1</source>
        <translation>Not exported: %1</translation>
    </message>
    <message>
        <source>已导出 %1 行到 %2</source>
        <translation>%1 rows exported to %2</translation>
    </message>
    <message>
        <source>（记录中 %1 行无法读取，未导出）</source>
        <translation> (%1 lines of the recording could not be read and were left out)</translation>
    </message>
</context>
</TS>
