<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TrendView</name>
    <message>
        <source>站地址 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>硬件编号 %1 (0x%2)</source>
        <translation>hardware id %1 (0x%2)</translation>
    </message>
    <message>
        <source>%1 至 %2，温度 °C</source>
        <translation>%1 to %2, temperatures in °C</translation>
    </message>
    <message>
        <source>温度（°C）</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>无法保存图像：%1</source>
        <translation>Cannot save the image: %1</translation>
    </message>
    <message>
        <source>导出图像</source>
        <translation>Export the chart</translation>
    </message>
    <message>
        <source>PNG 图像 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
</context>
<context>
    <name>WatchWindow</name>
    <message>
        <source>这是线路的记录，含模块 %1。显示哪个模块？</source>
        <translation>This is a recording of a line, with the modules %1. Which module to show?</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>记录中没有模块“%1”</source>
        <translation>The recording has no module &quot;%1&quot;</translation>
    </message>
    <message>
        <source>TQM2410 监视窗口</source>
        <translation>TQM2410 Watch</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>两次轮询之间的时间，0.2 秒到 1 小时</source>
        <translation>Time between two polls, 0.2 s to 1 hour</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>开始记录…</source>
        <translation>Record…</translation>
    </message>
    <message>
        <source>每次轮询写一行 CSV，与命令行 watch 的格式相同</source>
        <translation>One CSV row per poll, in the format of the command line&apos;s watch</translation>
    </message>
    <message>
        <source>一个文件</source>
        <translation>One file</translation>
    </message>
    <message>
        <source>每小时一个新文件</source>
        <translation>A new file every hour</translation>
    </message>
    <message>
        <source>每天一个新文件</source>
        <translation>A new file every day</translation>
    </message>
    <message>
        <source>打开 CSV…</source>
        <translation>Open CSV…</translation>
    </message>
    <message>
        <source>导出 PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>跟随最新</source>
        <translation>Follow latest</translation>
    </message>
    <message>
        <source>显示全部</source>
        <translation>Show all</translation>
    </message>
    <message>
        <source>滚轮缩放时间轴，左键拖动框选放大，右键拖动平移</source>
        <translation>Wheel: zoom the time axis; left drag: zoom to a rectangle; right drag: pan</translation>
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
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>当前</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>最低</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最高</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>勾选以显示该通道</source>
        <translation>Tick to show this channel</translation>
    </message>
    <message>
        <source>%1 轮询正常</source>
        <translation>%1 poll answered</translation>
    </message>
    <message>
        <source>%1 已读取，但通道 %2 的传感器故障</source>
        <translation>%1 read, but the sensor failed on channel %2</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>记录已停止：%1</source>
        <translation>Recording stopped: %1</translation>
    </message>
    <message>
        <source>串口已由其他窗口打开，轮询已停止</source>
        <translation>Another window opened the port; polling stopped</translation>
    </message>
    <message>
        <source>轮询 %1 次，未答 %2 次</source>
        <translation>%1 polls, %2 missed</translation>
    </message>
    <message>
        <source>记录到 %1：%2 行</source>
        <translation>Recording to %1: %2 rows</translation>
    </message>
    <message>
        <source>未记录</source>
        <translation>Not recording</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>传感器故障</source>
        <translation>Sensor failed</translation>
    </message>
    <message>
        <source>B − A = %1 秒</source>
        <translation>B − A = %1 s</translation>
    </message>
    <message>
        <source>无法记录：%1</source>
        <translation>Cannot record: %1</translation>
    </message>
    <message>
        <source>记录到 CSV 文件</source>
        <translation>Record to a CSV file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>%1：%2 行</source>
        <translation>%1: %2 rows</translation>
    </message>
    <message>
        <source>，%1 行无法读取</source>
        <translation>, %1 lines could not be read</translation>
    </message>
    <message>
        <source>打开记录</source>
        <translation>Open a recording</translation>
    </message>
    <message>
        <source>（此处无轮询）</source>
        <translation>(no poll here)</translation>
    </message>
    <message>
        <source>TQM2410 记录 %1</source>
        <translation>TQM2410 recording %1</translation>
    </message>
    <message>
        <source>显示文件，不记录</source>
        <translation>Showing a file, not recording</translation>
    </message>
    <message>
        <source>传感器在 %1 至 %2 之间故障（%3 次轮询），最低和最高值不含这段时间</source>
        <translation>The sensor failed between %1 and %2 (%3 polls); the lowest and highest values leave that time out</translation>
    </message>
    <message>
        <source>导出表格…</source>
        <translation>Export for Spreadsheet…</translation>
    </message>
    <message>
        <source>图中的轮询写成电子表格双击即可打开的 CSV：UTF-8 带 BOM，一行表头，本地时间</source>
        <translation>The chart&apos;s polls as a CSV that a spreadsheet opens by a double-click: UTF-8 with a byte order mark, one header row, local time</translation>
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
        <source>已导出到 %1</source>
        <translation>Exported to %1</translation>
    </message>
</context>
</TS>
